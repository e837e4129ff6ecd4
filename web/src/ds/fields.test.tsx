import { render, screen } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { useState, type ReactElement } from 'react';
import { describe, expect, it } from 'vitest';
import { Checkbox } from './Checkbox';
import { FormField } from './FormField';
import { RadioGroup } from './RadioGroup';
import { TextArea, TextInput } from './TextInput';

const strict = (ui: ReactElement) => render(ui, { reactStrictMode: true });
const EXCLUSION = ['data-1p-ignore', 'data-bwignore', 'data-form-type', 'data-lpignore'];
const excluded = (element: Element) => ({
  autoComplete: element.getAttribute('autocomplete'),
  markers: EXCLUSION.filter((name) => element.hasAttribute(name)),
  formType: element.getAttribute('data-form-type'),
});
const OFF = { autoComplete: 'off', markers: EXCLUSION, formType: 'other' };
const NONE = { autoComplete: null, markers: [], formType: null };

describe('password-manager exclusion', () => {
  it.each([
    ['a text field', {}, OFF],
    ['a password field', { type: 'password' }, NONE],
    ['a credential', { credential: true }, NONE],
    ['a field completed as a password', { autoComplete: 'current-password' }, { ...NONE, autoComplete: 'current-password' }],
    ['a field with completion off', { autoComplete: 'off' }, OFF],
    ['a field with empty completion', { autoComplete: '' }, OFF],
  ])('%s', (_name, props: { type?: string; credential?: boolean; autoComplete?: string }, wanted) => {
    const { type: _type, ...areaProps } = props;
    strict(
      <>
        <TextInput aria-label="input" {...props} />
        <TextArea aria-label="area" {...areaProps} />
      </>,
    );
    expect(excluded(screen.getByLabelText('input'))).toEqual(wanted);
    if (!('type' in props)) expect(excluded(screen.getByLabelText('area'))).toEqual(wanted);
  });

  it('a passphrase field shown as text gains the attributes', async () => {
    function Passphrase() {
      const [shown, setShown] = useState(false);
      return (
        <>
          <TextInput aria-label="Passphrase" type={shown ? 'text' : 'password'} />
          <Checkbox isSelected={shown} onChange={setShown}>
            Show passphrase
          </Checkbox>
        </>
      );
    }
    strict(<Passphrase />);
    expect(excluded(screen.getByLabelText('Passphrase'))).toEqual(NONE);
    await userEvent.click(screen.getByText('Show passphrase'));
    expect(excluded(screen.getByLabelText('Passphrase'))).toEqual(OFF);
  });
});

describe('TextInput', () => {
  it.each([
    ['with an error', { hasError: true }, { invalid: 'true', busy: null, disabled: false }],
    ['loading', { loading: true }, { invalid: null, busy: 'true', disabled: true }],
    ['plain', {}, { invalid: null, busy: null, disabled: false }],
  ])('%s', (_name, props, wanted) => {
    strict(<TextInput aria-label="field" {...props} />);
    const input = screen.getByLabelText('field') as HTMLInputElement;
    expect({
      invalid: input.getAttribute('aria-invalid'),
      busy: input.getAttribute('aria-busy'),
      disabled: input.disabled,
    }).toEqual(wanted);
  });
});

describe('FormField', () => {
  it.each([
    ['hint and error', { hint: 'Seven words', error: 'Too short' }, {}, 'pass-hint pass-error'],
    ['own ids first, each once', { hint: 'h', error: 'e' }, { 'aria-describedby': 'own pass-hint' }, 'own pass-hint pass-error'],
    ['an error only', { error: 'e' }, {}, 'pass-error'],
    ['a hint only', { hint: 'h' }, {}, 'pass-hint'],
    ['required only', { required: true }, {}, null],
    ['nothing', {}, { 'aria-describedby': 'own' }, 'own'],
  ])('describes its control: %s', (_name, field, control, wanted) => {
    strict(
      <FormField id="pass" label="Passphrase" {...field}>
        <TextInput {...control} />
      </FormField>,
    );
    expect(screen.getByLabelText(/Passphrase/).getAttribute('aria-describedby')).toBe(wanted);
  });

  it('marks a required control, with the asterisk hidden from assistive technology', () => {
    strict(
      <FormField id="pass" label="Passphrase" required>
        <TextInput />
      </FormField>,
    );
    const input = screen.getByRole('textbox', { name: 'Passphrase' });
    expect(input.getAttribute('aria-required')).toBe('true');
    expect(document.querySelector('label [aria-hidden="true"]')?.textContent).toBe('*');
  });

  it.each([
    [true, 'alert'],
    [false, null],
  ])('announce %s gives the error the role %s', (announce, role) => {
    strict(
      <FormField id="f" label="Name" error="Required" announce={announce}>
        <TextInput />
      </FormField>,
    );
    expect(document.getElementById('f-error')?.getAttribute('role')).toBe(role);
  });

  it('can hide its label visually and keep it as the name', () => {
    strict(
      <FormField id="f" label="Fingerprint" hideLabel>
        <TextInput />
      </FormField>,
    );
    expect(screen.getByRole('textbox', { name: 'Fingerprint' })).toBeTruthy();
    expect(document.querySelector('label')?.className).toContain('sr-only');
  });
});

describe('Checkbox', () => {
  function Controlled({ loading }: { loading?: boolean }) {
    const [on, setOn] = useState(false);
    return (
      <Checkbox isSelected={on} onChange={setOn} loading={loading}>
        Show passphrase
      </Checkbox>
    );
  }

  it('toggles with Space and with a click on its text', async () => {
    strict(<Controlled />);
    const box = screen.getByRole('checkbox', { name: 'Show passphrase' }) as HTMLInputElement;
    await userEvent.tab();
    expect(document.activeElement).toBe(box);
    await userEvent.keyboard(' ');
    expect(box.checked).toBe(true);
    await userEvent.click(screen.getByText('Show passphrase'));
    expect(box.checked).toBe(false);
  });

  it('is disabled while loading', async () => {
    strict(<Controlled loading />);
    const box = screen.getByRole('checkbox') as HTMLInputElement;
    expect(box.disabled).toBe(true);
    await userEvent.click(screen.getByText('Show passphrase'));
    expect(box.checked).toBe(false);
  });

  it.each([
    ['selected', { isSelected: true }, 'svg'],
    ['indeterminate', { isIndeterminate: true }, '−'],
    ['clear', {}, ''],
  ])('draws its box %s', (_name, props, mark) => {
    strict(<Checkbox {...props}>Option</Checkbox>);
    const box = document.querySelector('[data-box]')!;
    expect(mark === 'svg' ? box.querySelector('svg path')?.getAttribute('d') : box.textContent).toBe(
      mark === 'svg' ? 'M3 8.5l3.2 3.2L13 4.8' : mark,
    );
  });
});

describe('RadioGroup', () => {
  const OPTIONS = [
    { id: 'orxz', label: '.orxz', description: 'Strong and private' },
    { id: 'zip', label: '.zip', description: 'Opens anywhere' },
    { id: 'tar', label: '.tar', isDisabled: true },
  ];
  function Format({ errorMessage }: { errorMessage?: string }) {
    const [value, setValue] = useState('zip');
    return (
      <>
        <button type="button">before</button>
        <RadioGroup label="Format" options={OPTIONS} value={value} onChange={setValue} errorMessage={errorMessage} description="Pick one" />
      </>
    );
  }

  it('is entered at the selected radio and moved with the arrow keys', async () => {
    strict(<Format />);
    await userEvent.tab();
    await userEvent.tab();
    expect(document.activeElement).toBe(screen.getByRole('radio', { name: '.zip' }));
    await userEvent.keyboard('{ArrowUp}');
    expect(screen.getByRole('radio', { name: '.orxz' })).toHaveProperty('checked', true);
    expect(document.activeElement).toBe(screen.getByRole('radio', { name: '.orxz' }));
    await userEvent.keyboard('{ArrowDown}');
    expect(screen.getByRole('radio', { name: '.zip' })).toHaveProperty('checked', true);
  });

  it('describes each radio by its own description only', () => {
    strict(<Format />);
    const zip = screen.getByRole('radio', { name: '.zip' });
    const ids = zip.getAttribute('aria-describedby')!.split(' ');
    const texts = ids.map((id) => document.getElementById(id)?.textContent);
    expect(texts[0]).toBe('Opens anywhere');
    expect(texts).not.toContain('Strong and private');
    expect(screen.getByRole('radiogroup', { name: 'Format' })).toBeTruthy();
  });

  it('shows its error and is marked invalid', () => {
    strict(<Format errorMessage="Choose a format" />);
    expect(screen.getByText('Choose a format')).toBeTruthy();
    expect(screen.getByRole('radiogroup').getAttribute('aria-invalid')).toBe('true');
  });
});
