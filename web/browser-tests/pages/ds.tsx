// Every design-system component in its states, for the accessibility, theme, motion and target
// size checks.
import { useState } from 'react';
import {
  Button,
  Checkbox,
  FormField,
  formatSize,
  Heading,
  LiveRegion,
  MessageBar,
  MissingNavGlyph,
  navIcon,
  PageHeader,
  PageLayout,
  Placeholder,
  ProgressBar,
  RadioGroup,
  Spinner,
  StatusGlyph,
  TextArea,
  TextInput,
  type ButtonVariant,
} from '../../src/ds';
import { mount } from './mount';

// Written out in full so that the stylesheet build sees every class.
const roles = [
  ['primary', 'bg-primary text-primary-foreground'],
  ['secondary', 'bg-secondary text-secondary-foreground'],
  ['accent', 'bg-accent text-accent-foreground'],
  ['destructive', 'bg-destructive text-destructive-foreground'],
  ['success', 'bg-success text-success-foreground'],
  ['warning', 'bg-warning text-warning-foreground'],
  ['info', 'bg-info text-info-foreground'],
] as const;

const variants: ButtonVariant[] = [
  'primary', 'secondary', 'outline', 'ghost', 'destructive', 'success', 'warning', 'info', 'destructive-outline',
  'link', 'gradient',
];

function Section({ id, title, children }: { id: string; title: string; children: React.ReactNode }) {
  return (
    <section aria-labelledby={id} className="flex flex-col gap-space-m">
      <Heading level={2} id={id}>
        {title}
      </Heading>
      {children}
    </section>
  );
}

function Fields() {
  const [shown, setShown] = useState(false);
  const [format, setFormat] = useState('orxz');
  const [ticked, setTicked] = useState(true);
  return (
    <Section id="fields" title="Fields">
      <FormField id="passphrase" label="Passphrase" hint="Seven words or more" required>
        <TextInput type={shown ? 'text' : 'password'} />
      </FormField>
      <Checkbox isSelected={shown} onChange={setShown}>
        Show passphrase
      </Checkbox>
      <FormField id="fingerprint" label="Fingerprint" error="This is not a SHA-256 fingerprint">
        <TextInput hasError defaultValue="abc" />
      </FormField>
      <FormField id="note" label="Note" hint="Kept with the archive">
        <TextArea monospace rows={2} />
      </FormField>
      <TextInput aria-label="Small loading field" controlSize="sm" loading />
      <div className="flex flex-wrap gap-space-l">
        <Checkbox isSelected={ticked} onChange={setTicked}>
          Ticked
        </Checkbox>
        <Checkbox isIndeterminate>Some</Checkbox>
        <Checkbox isInvalid>Invalid</Checkbox>
        <Checkbox isDisabled>Disabled</Checkbox>
        <Checkbox loading>Loading</Checkbox>
      </div>
      <RadioGroup
        label="Format"
        value={format}
        onChange={setFormat}
        description="Both are encrypted."
        options={[
          { id: 'orxz', label: '.orxz', description: 'Only this program opens it', icon: navIcon('create', 'task') },
          { id: 'zip', label: '.zip', description: 'Opens in most archive programs', preview: 'report.zip' },
          { id: 'none', label: 'Not offered', isDisabled: true },
        ]}
      />
      <RadioGroup label="Destination" inline errorMessage="Choose where to extract" options={[
        { id: 'beside', label: 'Beside the archive' },
        { id: 'other', label: 'Another folder' },
      ]} />
    </Section>
  );
}

function Bars() {
  const [bars, setBars] = useState(['info', 'success', 'warning', 'error'] as const);
  return (
    <Section id="messages" title="Messages">
      {bars.map((variant) => (
        <MessageBar
          key={variant}
          variant={variant}
          title={`A ${variant} message`}
          actions={<Button size="sm" variant="outline">Act</Button>}
          onDismiss={() => setBars((all) => all.filter((v) => v !== variant) as never)}
        >
          What happened and what to do next.
        </MessageBar>
      ))}
    </Section>
  );
}

function Gallery() {
  return (
    <PageLayout width="reading">
      <PageHeader
        title="Design system"
        eyebrow="Test page"
        description="Every component in its states."
        titleActions={<Button size="sm" variant="secondary">Action</Button>}
      />
      <Section id="roles" title="Colour roles">
        <ul className="flex flex-wrap gap-space-m">
          {roles.map(([role, classes]) => (
            <li key={role} data-role={role} className={`rounded-sm px-3 py-1 text-sm ${classes}`}>
              {role}
            </li>
          ))}
        </ul>
      </Section>
      <Section id="buttons" title="Buttons">
        <div className="flex flex-wrap gap-space-m">
          {variants.map((variant) => (
            <Button key={variant} variant={variant}>
              {variant}
            </Button>
          ))}
        </div>
        <div className="flex flex-wrap items-center gap-space-m">
          <Button size="sm">Small</Button>
          <Button size="lg">Large</Button>
          <Button size="icon" aria-label="Add">+</Button>
          <Button shape="pill" variant="outline">Pill</Button>
          <Button isPressed variant="ghost">Pressed</Button>
          <Button isPressed>Pressed</Button>
          <Button disabled>Disabled</Button>
          <Button isLoading busyLabel="Saving">Save</Button>
          <Button loading>Load</Button>
          <Button href="#buttons">Link</Button>
          <Button href="#buttons" disabled>Disabled link</Button>
          <Button href="https://example.org/" target="_blank" variant="link">Elsewhere</Button>
        </div>
      </Section>
      <Fields />
      <Bars />
      <Section id="status" title="Status and progress">
        <div className="flex items-center gap-space-m">
          {(['error', 'info', 'success', 'warning', 'running', 'pending', 'skipped'] as const).map((kind) => (
            <StatusGlyph key={kind} kind={kind} label={kind === 'error' ? 'Failed' : undefined} />
          ))}
          <Spinner size="lg" />
          <MissingNavGlyph />
          {navIcon('documents', 'list')}
          {navIcon('licenses', 'list')}
        </div>
        <ProgressBar label="Determinate" value={42.6} valueText />
        <ProgressBar label="Indeterminate" value={null} size="md" variant="success" />
        <ProgressBar label="Files" value={70} valueText="7 of 10 files" size="xs" />
        <Placeholder className="w-1/2" />
        <LiveRegion>{`${formatSize(1500)} of ${formatSize(2_000_000)}`}</LiveRegion>
      </Section>
    </PageLayout>
  );
}

mount(<Gallery />);
