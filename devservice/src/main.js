// The reference service as developers and tests run it: the test controls may be switched on.
import { runFromCommandLine } from './cli.js';
import { fixtureRoutes } from './routes/fixtures.js';

await runFromCommandLine({ programName: 'scripts/devservice', fixtureRoutes });
