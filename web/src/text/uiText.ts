// Every text the application's own pages show or send. Design-system components carry their own.
import type { Phase } from '../native/types';

type PhaseTexts = { readonly [P in Phase]: string };

const protectPhase: PhaseTexts = {
  checking: 'Preparing: deriving the key from your passphrase',
  working: 'Encrypting files',
  finishing: 'Finishing the archive',
};

const unlockPhase: PhaseTexts = {
  checking: 'Checking the passphrase',
  working: 'Extracting files',
  finishing: 'Verifying and moving files into place',
};

export interface Builder {
  name: string;
  country: string;
}

// The notice states a company only when the build names one; it never makes one up.
export function builderNotice(builder: Builder | null): string {
  return builder === null
    ? 'Brevane is built by its open-source contributors; no company stands behind this build.'
    : `Brevane is built by ${builder.name}, a company established in ${builder.country}.`;
}

export const uiText = {
  nav: {
    protect: 'Encrypt',
    unlock: 'Extract',
    notices: 'Notices',
  },
  protect: {
    title: 'Encrypt',
    files: 'Files and folders',
    chooseFiles: 'Choose files',
    chooseFolder: 'Choose folder',
    noFiles: 'Nothing chosen yet. Choose files or a folder to encrypt.',
    format: 'Format',
    formatSecure: '.orxz',
    formatSecureHint: 'Recommended. Strongest encryption, file names hidden. Extract it with Brevane.',
    formatClassic: '.zip',
    formatClassicHint:
      'An AES .zip. Opens in Brevane or 7-Zip. Weaker encryption, and file names stay visible.',
    passphrase: 'Passphrase',
    generate: 'Generate one (recommended)',
    typeOwn: 'Type my own',
    ownLabel: 'Your passphrase',
    againLabel: 'Your passphrase again',
    mismatch: 'The two passphrases do not match.',
    nonAscii:
      '7-Zip on Windows may refuse a .zip whose passphrase has accented or other non-English characters. Use letters and digits without accents, or .orxz.',
    unrecoverable: 'A lost passphrase cannot be recovered.',
    action: 'Encrypt',
    progress: 'Encrypt progress',
    cancel: 'Cancel',
    phase: protectPhase,
    shownOnce: 'Passphrase, shown once',
    copy: 'Copy passphrase',
    copied: 'Passphrase copied',
    copyFailed: 'Couldn\u2019t copy',
    sendAnotherWay: 'Send this another way, not in the same email as the archive.',
    done: 'Encrypted',
    again: 'Encrypt more',
    savedTitle: 'Have you saved the passphrase?',
    savedBody: 'It is shown only here. Without it the archive cannot be opened.',
    savedConfirm: 'I have saved it',
    savedCancel: 'Go back',
    summary: (names: string, formatLabel: string) => `${names}, ${formatLabel}`,
    send: 'Email it (2 messages)',
    sendHint:
      'Opens two drafts in your mail app: the archive in one, the passphrase and fingerprint in the other. Attach the archive (its folder opens with it selected), add the recipient to each, and send them separately.',
    sent: 'Two drafts opened in your mail app.',
    sendFailed: 'Couldn\u2019t open your mail app.',
  },
  email: {
    archiveSubject: (name: string) => `Encrypted file: ${name}`,
    archiveBody: (name: string, opensWith: string) =>
      [
        `I'm sending you ${name}, encrypted with a passphrase. The file is attached.`,
        '',
        `The passphrase comes in a separate email. ${opensWith}`,
      ].join('\n'),
    opensWithSecure: 'Extract it with Brevane.',
    opensWithClassic: 'Extract it with Brevane or 7-Zip.',
    passphraseSubject: (name: string) => `Passphrase for ${name}`,
    // The e-mail intake reads the "Passphrase for " and "SHA-256 fingerprint of " lines back:
    // change nothing here without changing it there.
    passphraseBody: (name: string, passphrase: string, fingerprint: string, sizes: string) =>
      [
        `Passphrase for ${name}:`,
        '',
        passphrase,
        '',
        `SHA-256 fingerprint of ${name}:`,
        fingerprint,
        '',
        `Size: ${sizes}`,
        '',
        "When you extract it, Brevane shows the file's fingerprint. If it matches this one, the file arrived exactly as it was sent.",
        '',
        'The file itself comes in a separate email.',
      ].join('\n'),
  },
  fingerprint: {
    label: 'Fingerprint (SHA-256)',
    protectHint: 'It goes in the passphrase email, so the recipient can check the file arrived whole.',
    unlockHint:
      'Compare it with the fingerprint in the passphrase email. If they match, the file arrived exactly as it was sent.',
  },
  browse: {
    files: 'Browse files here',
    folders: 'Browse folders here',
    archive: 'Browse for the archive here',
    into: 'Browse for the folder here',
    labelFiles: 'Choose files to encrypt',
    labelFolder: 'Choose a folder',
    labelArchive: 'Choose the archive to extract',
    use: 'Use selection',
    close: 'Close browser',
  },
  unlock: {
    title: 'Extract',
    archive: 'Archive',
    chooseArchive: 'Choose archive',
    noArchive: 'No archive chosen yet. Choose a .orxz or .zip file to extract.',
    passphrase: 'Passphrase',
    notEncrypted: 'This zip is not encrypted, so no passphrase is needed.',
    weakEncryption:
      'This zip used ZipCrypto, which is weak encryption: do not count on it to have kept the files private or unchanged.',
    emailFilled: 'Filled in from the emails. Choose a folder, then extract.',
    emailNeedsFile: 'Passphrase filled in. Now drop the email that has the file.',
    emailNeedsPassphrase: 'File taken from the email. Now drop the email that has the passphrase.',
    expectedFingerprint: 'Expected fingerprint (optional)',
    expectedFingerprintHint:
      'Paste the SHA-256 from the passphrase email. If the file does not match it, nothing is extracted.',
    into: 'Extract into',
    beside: "The archive's folder",
    another: 'Another folder',
    chooseFolder: 'Choose folder',
    noFolder: 'No folder chosen yet.',
    action: 'Extract',
    progress: 'Extract progress',
    cancel: 'Cancel',
    phase: unlockPhase,
    done: 'Extracted',
    again: 'Extract another',
    summary: (archiveName: string, destination: string) => `${archiveName} into ${destination}`,
  },
  showPassphrase: 'Show passphrase',
  showInFolder: 'Show in folder',
  progress: {
    bytesOf: (done: string, total: string) => `${done} of ${total}`,
    bytesDone: (done: string) => `${done} so far`,
    filesOf: (filesDone: string, filesInAll: string) => `${filesDone} of ${filesInAll} files`,
    current: 'Now',
    speed: (speed: string) => `${speed}/s`,
    left: (time: string) => `${time} left`,
    calculating: 'Time left: working it out',
    elapsed: (time: string) => `${time} elapsed`,
    valueText: (percent: string, amount: string) => `${percent}, ${amount}`,
    sizes: (archiveSize: string, unpackedSize: string) =>
      `Archive ${archiveSize}, unpacked ${unpackedSize}`,
    // The count arrives formatted; the number itself decides between "file" and "files".
    summary: (files: number, count: string, size: string, duration: string) =>
      `${count} ${files === 1 ? 'file' : 'files'}, ${size}, in ${duration}`,
  },
  drop: {
    emailFailed: 'Couldn\u2019t read the email. Save it again, or choose the file by hand.',
    zone: 'Drop files or folders to encrypt them, or an archive to extract it.',
    skippedMixed: (list: string) =>
      `Archives were not extracted: ${list}. Drop an archive on its own to extract it.`,
    skippedMany: (list: string) =>
      `Extracting the first archive only. Not extracted: ${list}. Extract them one at a time.`,
    remove: (path: string) => `Remove ${path}`,
    removeLabel: 'Remove',
  },
  notices: {
    title: 'Notices',
    encryption: {
      heading: 'Encryption',
      secure:
        '.orxz: encrypted with AES-256-GCM in authenticated chunks. The key comes from your passphrase through Argon2id (64 MiB, 3 passes, 4 lanes) and HKDF-SHA256.',
      classic:
        '.zip: encrypted with WinZip AES-256 (AE-2). The key comes from your passphrase through PBKDF2-HMAC-SHA1 at 1,000 rounds, which is weak.',
      builder: builderNotice(__BREVANE_BUILDER__),
      fips: 'Brevane is not FIPS 140 validated.',
    },
    eff: {
      heading: 'Passphrase wordlist',
      body: 'The passphrase generator uses the EFF large wordlist (words only, from archive-crypto/data/eff_large_wordlist.txt in the sources), by the Electronic Frontier Foundation, 2016, from https://www.eff.org/deeplinks/2016/07/new-wordlists-random-passphrases, used under the Creative Commons Attribution 3.0 United States licence (https://creativecommons.org/licenses/by/3.0/us/). The dice numbers were removed; the words are unchanged.',
    },
  },
} as const;
