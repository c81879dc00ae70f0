// Задания проекта и строки их хронологии.
export default {
  kinds: {
    plan: 'План', planReview: 'Проверка плана', do: 'Работа', check: 'Проверка', fix: 'Исправление', review: 'Обзор',
    report: 'Отчёт', webResearch: 'Поиск в сети', researchRound: 'Раунд поиска', wokeUp: 'Агент проснулся', reply: 'Ответ агента',
  },
  wake: {
    blocked: 'шаг ждёт', taskIncomplete: 'шаг не закончен', budgetWarning: 'бюджет на исходе',
    budgetSpent: 'бюджет исчерпан', approvalWaiting: 'команда ждёт одобрения', ended: 'дорожная карта закончилась',
  },
  title: {
    try: '{title} · попытка {n}',
    joined: '{word} · {title}',
    replyTo: '{word} · на «{message}»',
    numbered: '{title} · {n}',
  },
  status: {
    running: 'Идёт', waiting: 'Ждёт', queued: 'В очереди', stopped: 'Остановлено',
    impossible: 'Невыполнимо в этом виде', incomplete: 'Не закончено', failed: 'Сбой', partial: 'Сделано частично', done: 'Готово',
  },
  time: { justNow: 'только что', minutes: '{n} мин', hoursMinutes: '{h} ч {m} мин' },
  why: {
    restart: 'Продолжено после перезапуска.',
    reply: 'Агент ответил на ваше сообщение в разговоре.',
    woke: 'Дорожная карта разбудила агента, чтобы решить, что дальше.',
    wokeSaid: 'Дорожная карта разбудила агента, чтобы решить, что дальше: {said}',
  },
  command: {
    by: { agent: 'Агент', planner: 'Планировщик', you: 'Вы' },
    verbs: {
      pause: 'приостановил(и)', resume: 'продолжил(и)', stop: 'остановил(и)', rerun: 'запустил(и) снова', accept: 'принял(и)',
      answer: 'ответил(и)', steer: 'отправил(и) сообщение', revert: 'отменил(и) изменения', edit: 'изменил(и) задание',
      budget: 'добавил(и) бюджет', replan: 'попросил(и) перепланировать остаток', replanned: 'переписал(и) оставшиеся шаги',
      replanFailed: 'не смог(ли) перепланировать остаток', missing: 'отправил(и) команду',
    },
    message: ': «{text}»',
    failed: ' (не выполнено: {error})',
    refused: 'отказано',
  },
  report: {
    headline: 'Сделано шагов: {done} из {total}',
    partial: '; частично: {n}',
  },
  result: { did: 'Что сделано', unmet: 'Не выполнено', gaps: 'Пробелы', suggestions: 'Предложения' },
  markers: {
    started: 'Начато', waiting: 'Ждёт вас', unfinished: 'Закончилось незавершённым', stopped: 'Остановлено',
    partial: 'Сделано частично', done: 'Готово',
  },
  fold: {
    summary: 'Вызовов: {total}: {list}',
    reads: 'чтений: {n}', searches: 'поисков: {n}', commands: 'команд: {n}',
    writes: 'записей: {n}', other: 'других вызовов: {n}',
  },
  errors: {
    projectRead: 'Не удалось прочитать работу этого проекта.',
    threadRead: 'Не удалось прочитать работу этого разговора.',
    workRead: 'Не удалось прочитать, что было сделано.',
    command: 'Команда не выполнена.',
  },
}
