// The reference service as the packaged runtime runs it: no test controls are built in.
import { runFromCommandLine } from './cli.js';

runFromCommandLine({ programName: 'quorbital' });
