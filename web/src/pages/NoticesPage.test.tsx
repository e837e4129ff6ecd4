import { StrictMode } from 'react';
import { render, screen, within } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { NoticesPage } from './NoticesPage';

describe('NoticesPage', () => {
  it('shows the encryption notices and the word-list attribution in their labelled sections', () => {
    render(
      <StrictMode>
        <NoticesPage />
      </StrictMode>,
    );
    expect(screen.getByRole('heading', { level: 1 }).textContent).toBe('Notices');
    const encryption = screen.getByRole('region', { name: 'Encryption' });
    const paragraphs = within(encryption).getAllByRole('paragraph').map((p) => p.textContent!);
    expect(paragraphs.map((p) => p.slice(0, 6))).toEqual(['.orxz:', '.zip: ', 'Brevan', 'Brevan']);
    expect(paragraphs[3]).toBe('Brevane is not FIPS 140 validated.');
    const wordlist = screen.getByRole('region', { name: 'Passphrase wordlist' });
    const body = within(wordlist).getByRole('paragraph').textContent!;
    expect(body).toMatch(/EFF large wordlist.*Electronic Frontier Foundation, 2016, from https:\/\/www\.eff\.org\//);
    expect(body).toMatch(/Creative Commons Attribution 3\.0 United States licence \(https:\/\/creativecommons\.org\/licenses\/by\/3\.0\/us\/\)/);
  });
});
