// Russian: a chunk of its own, loaded the first time it is in force.
export default {
  native: {
    aboutQuorbital: 'О программе Quorbital',
    checkForUpdates: 'Проверить обновления...',
    serviceConnections: 'Подключения к сервисам...',
    edit: 'Правка',
    view: 'Вид',
    commandPalette: 'Поиск и команды',
    threadPanel: 'Панель диалога',
    assistantPanel: 'Панель ассистента',
    talkLive: 'Говорить вживую',
    needs: 'Что ждёт меня?',
    needsWithCount: 'Что ждёт меня? · {count}',
    openApp: 'Открыть Quorbital',
    quitApp: 'Выйти из Quorbital',
  },
  common: {
    version: 'Версия {version}',
    backHome: 'На начальную страницу',
    language: 'Язык',
    close: 'Закрыть',
  },
}
