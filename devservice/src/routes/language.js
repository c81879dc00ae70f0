import { badRequest } from '../http/errors.js';
import { scopeKey } from '../store/state.js';

// The interface language a user prefers, kept with the user's personal settings whatever team
// header the request carries.
const languages = [
  { code: 'en', name: 'English' },
  { code: 'ru', name: 'Русский' },
];
const preferenceKey = 'INTERFACE_LANGUAGE';

export function languageRoutes(svc) {
  function personalConfig(userId) {
    const key = scopeKey({ userId });
    if (!svc.state.configs.has(key)) svc.state.configs.set(key, new Map());
    return svc.state.configs.get(key);
  }

  return [
    {
      method: 'GET',
      path: '/config/language',
      access: 'session',
      handler: ({ scope }) => ({ body: { languages, language: personalConfig(scope.userId).get(preferenceKey) ?? '' } }),
    },
    {
      method: 'PUT',
      path: '/config/language',
      access: 'session',
      handler: ({ scope, body }) => {
        const language = body?.language;
        if (!languages.some((entry) => entry.code === language)) throw badRequest('language must be one of the offered codes');
        personalConfig(scope.userId).set(preferenceKey, language);
        return { body: { language } };
      },
    },
  ];
}
