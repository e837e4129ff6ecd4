// The figures of a running job as the progress view words them.
import { formatSize } from '../ds';
import { uiText } from '../text/uiText';
import { formatCount, formatDuration, formatPercent } from './format';
import { timeLeft, type RunningState } from './progress';

export interface ProgressFacts {
  percent: string | null;
  amount: string;
  // Percent, amount, files, speed, time left and elapsed, as one line.
  line: string;
}

export function progressFacts(running: RunningState, now: number): ProgressFacts {
  const t = uiText.progress;
  const percent = running.fraction === null ? null : formatPercent(running.fraction);
  const done = formatSize(running.bytes);
  const amount = running.total === null ? t.bytesDone(done) : t.bytesOf(done, formatSize(running.total));
  const files =
    running.filesDone === null || running.filesTotal === null
      ? null
      : t.filesOf(formatCount(running.filesDone), formatCount(running.filesTotal));
  const speed = running.speed === null ? null : t.speed(formatSize(running.speed));
  const left = timeLeft(running, now);
  const leftText = left === null ? t.calculating : t.left(formatDuration(left));
  const elapsed = t.elapsed(formatDuration(Math.max(0, now - running.startedAt) / 1000));
  const line = [percent, amount, files, speed, leftText, elapsed].filter((part) => part !== null).join(' \u00b7 ');
  return { percent, amount, line };
}
