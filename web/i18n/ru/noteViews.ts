export default {
  table: {
    sortBy: 'Сортировать по полю «{column}»',
    any: 'Любое',
    contains: 'Содержит…',
    filterOf: 'Фильтр по полю «{column}»',
    rows: 'Строки {from}–{to} из {total}',
    previous: 'Назад',
    page: 'Страница {page} из {pages}',
    next: 'Далее',
    noMatch: 'Ни одна строка не подходит под фильтры.',
  },
  board: {
    none: 'Без поля «{field}»',
    leftOut: 'Пропущена 1 пустая колонка | Пропущено пустых колонок: {n}',
  },
}
