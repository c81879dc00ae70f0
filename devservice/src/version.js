import packageInfo from '../package.json' with { type: 'json' };

/* global QUORBITAL_RELEASE_VERSION */
// A packaged runtime may be built with another release version; the bundler defines it then.
export const serviceVersion =
  typeof QUORBITAL_RELEASE_VERSION === 'string' ? QUORBITAL_RELEASE_VERSION : packageInfo.version;
