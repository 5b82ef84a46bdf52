import type { APIToken } from '../../records';

/** Enough of a token to tell it apart: its first 12 and last 4 characters. */
export function maskedToken(token: string): string {
  return `${token.slice(0, 12)}…${token.slice(-4)}`;
}

/** When a token expires, in the user's date format; 0 means it never does. */
export function expiryText(token: Pick<APIToken, 'expires_at'>): string {
  return token.expires_at === 0 ? 'Never' : new Date(token.expires_at * 1000).toLocaleDateString();
}

/** The lifetimes a new token can be given, in days; 0 is none. */
export const expiryChoices: readonly { label: string; days: number }[] = [
  { label: '30 days', days: 30 },
  { label: '90 days', days: 90 },
  { label: '180 days', days: 180 },
  { label: '1 year', days: 365 },
  { label: 'No expiry', days: 0 },
];
