import { use } from 'react';
import { AuthContext, type AuthContextValue } from './authContext';

export function useAuthContext(): AuthContextValue {
  const auth = use(AuthContext);
  if (!auth) throw new Error('useAuthContext must be used within an AuthProvider');
  return auth;
}
