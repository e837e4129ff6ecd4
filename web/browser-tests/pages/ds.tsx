// Every design-system component in its states, for the accessibility, theme and motion checks.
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

function Gallery() {
  return (
    <main className="mx-auto flex max-w-reading flex-col gap-space-l p-space-l">
      <h1>Design system</h1>
      <section aria-labelledby="roles" className="flex flex-col gap-space-m">
        <h2 id="roles">Colour roles</h2>
        <ul className="flex flex-wrap gap-space-m">
          {roles.map(([role, classes]) => (
            <li key={role} data-role={role} className={`rounded-sm px-3 py-1 text-sm ${classes}`}>
              {role}
            </li>
          ))}
        </ul>
      </section>
    </main>
  );
}

mount(<Gallery />);
