// Журнал работы: что сделал агент, его вызовы инструментов и места, которые они изменили.
export default {
  log: 'Журнал работы',
  input: 'Вход',
  output: 'Вывод',
  error: 'Ошибка',
  status: {
    running: 'Выполняется',
    completed: 'Готово',
    failed: 'Сбой',
  },
  group: {
    calls: '{count} вызов инструмента | {count} вызова инструментов | {count} вызовов инструментов',
    failed: 'сбоев: {count}',
    running: 'выполняется: {count}',
    more: 'и ещё {count}',
  },
  places: {
    notesAdded: 'Добавлена {count} заметка | Добавлено {count} заметки | Добавлено {count} заметок',
    notesChanged: 'Изменена {count} заметка | Изменено {count} заметки | Изменено {count} заметок',
    changedAfterAdded: 'изменено: {count}',
    ideas: '{parts} · Идеи',
    plan: '{count} изменение плана · План | {count} изменения плана · План | {count} изменений плана · План',
  },
}
