// Строки проектов на главной странице и в списке проектов.
export default {
  rows: {
    project: 'Проект',
    service: 'Сервис',
    runs: 'Запуски',
    lastActivity: 'Последняя активность',
    needYou: 'ждут вас: {count}',
    running: 'выполняется: {count}',
    actionsFor: 'Действия с проектом {name}',
    settingsOf: 'Настройки проекта {name}',
    edit: 'Изменить',
    backup: 'Скачать резервную копию',
    share: 'Открыть команде…',
    makePrivate: 'Сделать личным…',
    moveElsewhere: 'Перенести на другой сервис…',
    delete: 'Удалить…',
    deleteConfirm: 'Удалить',
    deleteTitle: 'Вы уверены?',
    deleteText: 'Удалить проект «{name}»?',
    deleteFailed: 'Не удалось удалить проект',
  },
}
