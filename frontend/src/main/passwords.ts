// The password generator of the passwords form.

const LOWER = 'abcdefghijkmnopqrstuvwxyz';
const UPPER = 'ABCDEFGHJKLMNPQRSTUVWXYZ';
const DIGITS = '23456789';
const SYMBOLS = '!@#$%^&*-_=+?';
// Letters and digits that read alike (l/1, O/0, I) are left out.
const CLASSES = [LOWER, UPPER, DIGITS, SYMBOLS];

export const GENERATED_LENGTH = 20;

/** A uniformly drawn index below n, from the browser's secure random source. */
function randomBelow(n: number, random: (a: Uint32Array<ArrayBuffer>) => void): number {
  const limit = Math.floor(0x1_0000_0000 / n) * n;
  const one = new Uint32Array(1);
  for (;;) {
    random(one);
    if (one[0] < limit) return one[0] % n;
  }
}

/** A password of `length` characters with at least one of each class. */
export function generatePassword(
  length = GENERATED_LENGTH,
  random: (a: Uint32Array<ArrayBuffer>) => void = (a) => void crypto.getRandomValues(a),
): string {
  const all = CLASSES.join('');
  const chars = CLASSES.map((c) => c[randomBelow(c.length, random)]);
  while (chars.length < length) chars.push(all[randomBelow(all.length, random)]);
  // Shuffle so the guaranteed classes do not sit in front.
  for (let i = chars.length - 1; i > 0; i--) {
    const j = randomBelow(i + 1, random);
    [chars[i], chars[j]] = [chars[j], chars[i]];
  }
  return chars.join('');
}
