import type { AuthStatus, Membership, PortalContext, StepEvent, UserContext } from '../records';

export const ada: UserContext = {
  user_id: 'u1',
  email: 'ada@example.com',
  name: 'Ada Lovelace',
  organization_id: 'org-engines',
  org_role: 'owner',
};

export const signedIn = (user: UserContext = ada): AuthStatus => ({ isAuthenticated: true, user });
export const signedOut: AuthStatus = { isAuthenticated: false };

export function membership(id: string, name: string, role = 'member'): Membership {
  return { organization: { id, name, slug: id, org_type: 'team' }, role };
}

export const engines = membership('org-engines', 'Analytical Engines', 'owner');
export const looms = membership('org-looms', 'Jacquard Looms', 'member');

export function portal(memberships: Membership[]): PortalContext {
  return {
    user: { id: ada.user_id, name: ada.name, email: ada.email },
    memberships,
    default_org_id: '',
  };
}

/** A step event of a run: an output line unless the patch says otherwise. */
export const stepEvent = (patch: Partial<StepEvent>): StepEvent => ({
  type: 'stdout',
  step_id: '',
  step_name: '',
  timestamp: '2025-01-01T00:00:00Z',
  ...patch,
});
