/**
 * Up to two upper-case initials: the first letters of the first two words of the name, or of
 * the e-mail address when the name is empty.
 */
export function initials(name: string, email = ''): string {
  const source = name.trim() === '' ? email : name;
  return source
    .split(/\s+/)
    .filter((word) => word !== '')
    .slice(0, 2)
    .map((word) => (Array.from(word)[0] ?? '').toUpperCase())
    .join('');
}
