// What the program owes its users to know: how it encrypts, who makes it, and the word list.
import { Heading, PageHeader, PageLayout } from '../ds';
import { uiText } from '../text/uiText';

export function NoticesPage() {
  const { encryption, eff } = uiText.notices;
  return (
    <PageLayout width="reading">
      <PageHeader title={uiText.notices.title} />
      <section aria-labelledby="notice-encryption" className="mb-space-l flex flex-col gap-space-s">
        <Heading level={2} id="notice-encryption">
          {encryption.heading}
        </Heading>
        {[encryption.secure, encryption.classic, encryption.builder, encryption.fips].map((text) => (
          <p key={text} className="text-sm">
            {text}
          </p>
        ))}
      </section>
      <section aria-labelledby="notice-eff" className="flex flex-col gap-space-s">
        <Heading level={2} id="notice-eff">
          {eff.heading}
        </Heading>
        <p className="text-sm">{eff.body}</p>
      </section>
    </PageLayout>
  );
}
