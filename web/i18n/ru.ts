// Russian: a chunk of its own, loaded the first time it is in force.
import settings from './ru/settings'
import palette from './ru/palette'
import notifications from './ru/notifications'
import layout from './ru/layout'
import workspace from './ru/workspace'
import conversation from './ru/conversation'
import services from './ru/services'
import approvals from './ru/approvals'
import home from './ru/home'
import settingsPages from './ru/settingsPages'
import modelSettings from './ru/modelSettings'
import directoryPicker from './ru/directoryPicker'
import projects from './ru/projects'
import backup from './ru/backup'
import moves from './ru/moves'
import welcome from './ru/welcome'
import execution from './ru/execution'
import decisions from './ru/decisions'
import { live, pageTitles, settingsVoice, voice, voiceLive } from './ru/voice'
import notes from './ru/notes'
import noteViews from './ru/noteViews'
import ideas from './ru/ideas'
import work from './ru/work'
import jobs from './ru/jobs'
import mcp from './ru/mcp'
import artifacts from './ru/artifacts'
import runPanel from './ru/runPanel'
import thread from './ru/thread'
import runActivity from './ru/runActivity'
import runTodo from './ru/runTodo'
import skills from './ru/skills'
import projectConfig from './ru/projectConfig'
import projectSettings from './ru/projectSettings'
import projectRepository from './ru/projectRepository'
import reviewPage from './ru/reviewPage'
import plan from './ru/plan'
import progress from './ru/progress'
import tasks from './ru/tasks'
import reports from './ru/reports'
import projectFiles from './ru/projectFiles'

export default {
  settings: { ...settings, ...settingsVoice },
  palette,
  notifications,
  layout,
  workspace,
  conversation,
  services,
  approvals,
  home,
  settingsPages,
  modelSettings,
  directoryPicker,
  projects,
  backup,
  moves,
  welcome,
  execution,
  decisions,
  voice,
  live,
  voiceLive,
  pageTitles,
  notes,
  noteViews,
  ideas,
  work,
  jobs,
  mcp,
  artifacts,
  runPanel,
  thread,
  runActivity,
  runTodo,
  skills,
  projectConfig,
  projectSettings,
  projectRepository,
  reviewPage,
  plan,
  progress,
  tasks,
  reports,
  projectFiles,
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
  auth: {
    welcomeTo: 'Добро пожаловать в',
    invitationHint: 'Войдите с приглашённым адресом почты, чтобы принять приглашение в команду.',
    signIn: 'Войти',
    newTo: 'Впервые в Quorbital? Выберите',
    createAccount: 'Создать аккаунт',
    onSecurePage: 'на защищённой странице входа.',
    invitationAfterSignIn: 'Приглашение принимается после входа и привязано к приглашённому адресу почты.',
    continuing: 'Продолжаем...',
    browserNotOpened: 'Не удалось открыть браузер',
    openAddressByHand: 'Откройте этот адрес в любом браузере, чтобы войти. Quorbital продолжит, как только вы подтвердите вход.',
    signInAddress: 'Адрес входа',
    copy: 'Копировать',
    copied: 'Скопировано',
    copyFailed: 'Не удалось скопировать: выделите адрес и скопируйте его вручную.',
  },
  pages: {
    thread: 'Обсуждение',
    review: 'Разбор',
    projects: 'Проекты',
    createProject: 'Новый проект',
    ideas: 'Идеи',
    note: 'Заметка',
    kinds: 'Виды',
    kind: 'Вид',
    plan: 'План',
    step: 'Шаг',
    progress: 'Ход работы',
    work: 'Работа',
    board: 'Доска',
    reports: 'Отчёты',
    files: 'Файлы',
    projectSettings: 'Настройки проекта',
    settings: 'Настройки',
    profile: 'Профиль',
    connections: 'Подключения к сервисам',
    updates: 'Обновления',
    logs: 'Журналы',
    live: 'Живой режим',
  },
  settingsModal: {
    title: 'Настройки',
    description: 'Настройки приложения',
    close: 'Закрыть настройки',
  },
  activity: {
    downloads: {
      downloaded: '{name}: загрузка завершена',
      notDownloaded: '{name}: загрузка не удалась',
      didNotFinish: 'Загрузка не завершилась.',
      embeddingModelName: 'модель эмбеддингов',
      understandingModelName: 'модель понимания',
      embeddingModelTitle: 'Модель эмбеддингов',
      understandingModelTitle: 'Модель понимания',
      checkingOne: 'Проверка: {name}',
      downloadingOne: 'Загрузка: {name}',
      downloadingSeveral: 'Загружается {count} модель | Загружаются {count} модели | Загружаются {count} моделей',
    },
  },
  msg: {
    theShortcutCouldNotBeSet: 'Не удалось назначить сочетание клавиш.',
  },
  budget: {
    lines: {
      cost: 'Стоимость',
      activeTime: 'Активное время',
      modelCalls: 'Вызовы модели',
      notLimited: 'Без ограничения',
      priceUnknown: 'Цена неизвестна · лимит {limit}',
      spentNotLimited: '{spent} · без ограничения',
      spentOf: '{spent} из {limit}',
    },
    time: {
      minutes: '{n} мин',
      hours: '{h} ч',
      hoursMinutes: '{h} ч {m} мин',
    },
    tokens: 'Токены: {prompt} на входе · {completion} на выходе',
    spentNote: 'Бюджет «{limit}» израсходован. Работа, план и доказательства сохранены.',
    errors: {
      amount: 'Введите сумму больше 0.',
      minutes: 'Введите число минут больше 0.',
      wholeNumber: 'Введите целое число больше 0.',
      positiveOrNone: 'Положительная сумма или none',
    },
    fields: {
      cost: 'Стоимость (USD)',
      activeTime: 'Активное время (минуты)',
      modelCalls: 'Вызовы модели',
      limit: 'Лимит',
      notLimited: 'Без ограничения',
    },
  },
  modelPicker: {
    label: 'Модель',
    provider: 'Провайдер',
    selectProvider: 'Выберите провайдера',
    selectModel: 'Выберите модель',
    filter: 'Фильтр по названию или id…',
    noMatches: 'Подходящих моделей нет',
    options: {
      unavailable: '{label} (недоступна)',
      notListed: '{label} (нет в списке)',
    },
    errors: {
      read: 'Не удалось прочитать список моделей.',
      refresh: 'Не удалось обновить список моделей.',
      context: 'Не удалось сохранить контекстное окно.',
      setting: 'Не удалось сохранить настройку.',
    },
    details: {
      unavailable: 'Недоступна: отсутствует в последнем списке',
      notInList: 'Нет в списке провайдера',
      tokens: 'Токенов: {count}',
      prices: '{parts} за 1 млн токенов',
      priceIn: 'вход {value}',
      priceOut: 'выход {value}',
      cacheRead: 'чтение кэша {value}',
      cacheWrite: 'запись в кэш {value}',
      pricesUnknown: 'Цены неизвестны',
      readsImages: 'Читает изображения',
      useDetected: 'Как определено',
      contextWindow: 'Контекстное окно',
      set: 'Задать',
      listUpdated: 'Список обновлён {when}',
      listNotLoaded: 'Список ещё не загружен',
      refresh: 'Обновить',
      refreshFailed: 'Последнее обновление не удалось: {error}',
    },
    sources: {
      provider: 'Определено',
      default: 'По умолчанию',
      override: 'Задано вами',
    },
  },
  modelPanel: {
    modes: {
      main: 'Модель',
      registry: 'Реестр',
    },
    errors: {
      selectModel: 'Выберите модель для основной модели проекта.',
      selectProvider: 'Выберите провайдера для основной модели проекта.',
      selectRegistry: 'Выберите реестр моделей для режима реестра.',
      projectSaveFailed: 'Не удалось сохранить настройки модели проекта.',
      appSaveFailed: 'Не удалось сохранить настройки модели приложения.',
    },
    toasts: {
      projectSaved: 'Настройки модели проекта сохранены',
      projectFailed: 'Не удалось обновить модель проекта',
      appSaved: 'Настройки модели приложения сохранены',
      appFailed: 'Не удалось обновить модель приложения',
    },
  },
}
