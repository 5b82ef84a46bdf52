import type { Membership, OrgInfo, UserContext } from '../records';

/** The organisation the user acts for: the first membership matching the user's organisation. */
export function findCurrentOrg(
  user: UserContext | null,
  memberships: readonly Membership[],
): OrgInfo | null {
  if (!user) return null;
  const membership = memberships.find(
    ({ organization }) => organization.id === user.organization_id,
  );
  return membership?.organization ?? null;
}
