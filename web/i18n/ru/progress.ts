// Как запуски дорожных карт проекта выглядят на странице «Ход работ».
export default {
  summary: {
    needsYou: '{count} ждёт вас | {count} ждут вас | {count} ждут вас',
    running: '{count} выполняется | {count} выполняются | {count} выполняются',
    queued: '{count} в очереди | {count} в очереди | {count} в очереди',
    nothing: 'Ничего не выполняется',
  },
  position: {
    lower: 'шаг {n} из {total}',
    upper: 'Шаг {n} из {total}',
  },
  line: {
    paused: 'Приостановлено: {at}',
    waiting: 'Ждёт вашего решения: {at}',
    queued: '{count} шаг, не начато | {count} шага, не начато | {count} шагов, не начато',
    noSteps: 'Ждёт шагов',
    stopped: 'Остановлено: {at}',
    incomplete: 'Завершено не полностью: {at}',
    someIncomplete: 'Готово · {n} из {total} шагов не выполнены',
    done: 'Готово · {count} шаг | Готово · {count} шага | Готово · {count} шагов',
  },
  activity: {
    insight: 'Предложение',
    insightPending: 'Предложение в «Идеях»',
    insightSnoozed: 'Предложение, отложено',
    insightDone: 'Предложение, выполнено',
    insightSetAside: 'Предложение, отклонено',
  },
}
