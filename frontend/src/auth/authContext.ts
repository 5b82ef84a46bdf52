import { createContext } from 'react';
import type { Membership, OrgInfo, UserContext } from '../records';

export interface AuthContextValue {
  isAuthenticated: boolean;
  user: UserContext | null;
  /** A status answer or a sign-in attempt is outstanding. */
  isLoading: boolean;
  /** The last failure of a sign-in, sign-out or organisation switch. */
  error: string | null;
  memberships: Membership[];
  currentOrg: OrgInfo | null;
  switchingOrg: boolean;
  loginWithGoogle: () => Promise<void>;
  loginWithMicrosoft: () => Promise<void>;
  logout: () => Promise<void>;
  switchOrg: (organizationId: string) => Promise<void>;
}

export const AuthContext = createContext<AuthContextValue | null>(null);
