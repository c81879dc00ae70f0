// Центр уведомлений верхней панели и его оповещения.
export default {
  button: 'Уведомления',
  buttonWithCount: 'Уведомления, непрочитанных: {count}',
  title: 'Уведомления',
  clearAll: 'Очистить все',
  clearLabel: 'Очистить уведомления',
  empty: 'Уведомлений пока нет.',
  fallbackTitle: 'Quorbital',
  decisionWaits: 'Ждёт вашего решения.',
  aThread: 'Беседа',
  serviceDown: '{name} не отвечает',
  theService: 'Сервис',
  serviceDownBody: 'Работа с ним подождёт, пока он не вернётся. Quorbital переподключится сам.',
}
