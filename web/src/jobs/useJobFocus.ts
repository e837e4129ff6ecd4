// Where keyboard focus goes on a page that runs a job. Each step of the job replaces the part of
// the page that had focus (the form by the progress, the progress by the outcome, the outcome by
// a fresh form); focus then goes where the user goes on: to the job's own place in its outcome
// view ("Cancel", the outcome's title, the failure), or with no job, to the form's first control.
import { type RefObject, useCallback, useRef } from 'react';
import { useFocusWhenLost } from '../ds';
import type { JobState } from './progress';

export interface JobFocus {
  /** For the first control of the page's form. */
  formStart: RefObject<HTMLButtonElement | null>;
  /** For `JobOutcome`'s `placeRef`. */
  outcomePlace: (element: HTMLElement | null) => void;
  /** Where the user goes on now; also where a dialog sends focus when its opener has gone. */
  resume: () => HTMLElement | null;
}

export function useJobFocus(status: JobState['status']): JobFocus {
  const formStart = useRef<HTMLButtonElement>(null);
  const place = useRef<HTMLElement | null>(null);
  const outcomePlace = useCallback((element: HTMLElement | null) => {
    place.current = element;
  }, []);
  const resume = useCallback(() => place.current ?? formStart.current, []);
  useFocusWhenLost(status, resume);
  return { formStart, outcomePlace, resume };
}
