import type { UserContext } from '../../records';

/** The name the dashboard greets with: the first name, else the e-mail's local part. */
export function greetingName(user: Pick<UserContext, 'name' | 'email'> | null): string {
  const firstName = (user?.name ?? '').split(' ')[0];
  if (firstName !== '') return firstName;
  const localPart = (user?.email ?? '').split('@')[0];
  if (localPart !== '') return localPart;
  return 'there';
}

/** The name an imported folder is listed under: its last path piece, else the whole path. */
export function importedProjectName(path: string): string {
  const afterSlash = path.split('/').at(-1) ?? '';
  if (afterSlash !== '') return afterSlash;
  const afterBackslash = path.split('\\').at(-1) ?? '';
  if (afterBackslash !== '') return afterBackslash;
  return path;
}
