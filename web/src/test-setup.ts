import { afterEach } from 'vitest';
import { cleanup, configure } from '@testing-library/react';

afterEach(cleanup);
// What a test waits for (findBy…, waitFor) is given as long as a hang guard allows, not the
// library's one second, which a busy machine can outlast.
configure({ asyncUtilTimeout: 60_000 });
