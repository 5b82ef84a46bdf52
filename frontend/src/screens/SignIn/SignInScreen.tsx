import { useAuthContext } from '../../auth/useAuthContext';
import { LogoMark } from '../../components/LogoMark';
import { buttonVariants } from '../../components/ui/buttonVariants';
import { useForcedTheme } from '../../theme/useTheme';
import { GoogleMark, MicrosoftMark } from './ProviderMarks';
import { UnderlinedBrand } from './UnderlinedBrand';

// A plain button with the shared look: this screen avoids the frame's class merging (see
// buttonVariants).
const providerButton = buttonVariants({ variant: 'outline', size: 'lg', className: 'w-full' });

/** The first screen while signed out; always dark, whatever the user chose. */
export function SignInScreen() {
  useForcedTheme('dark');
  const { isLoading, error, loginWithGoogle, loginWithMicrosoft } = useAuthContext();
  // On this screen `isLoading` can only mean a sign-in attempt in progress.
  const waiting = isLoading;

  return (
    <main className="bg-glow flex min-h-screen items-center justify-center px-6 py-12 text-fg">
      <div className="flex w-full max-w-[24rem] flex-col items-center text-center">
        <LogoMark className="h-12 text-brand" />
        <span className="mt-6 rounded-full border border-brand-card-border bg-brand-soft px-3 py-1 text-[0.7rem] font-semibold tracking-[0.2em] text-brand uppercase">
          Desktop
        </span>
        <h1 className="mt-4 text-3xl font-semibold tracking-tight">
          Sign in to <UnderlinedBrand />
        </h1>
        <p className="mt-4 text-sm text-fg-muted">Early access — thanks for testing.</p>

        {error && (
          <p
            role="alert"
            className="mt-8 w-full rounded-lg border border-danger/30 bg-danger-soft px-3 py-2 text-left text-sm break-words text-danger"
          >
            {error}
          </p>
        )}

        <div className={`${error ? 'mt-4' : 'mt-8'} flex w-full flex-col gap-3`}>
          <button
            type="button"
            className={providerButton}
            disabled={waiting}
            onClick={() => void loginWithGoogle()}
          >
            <GoogleMark className="size-5" />
            {waiting ? 'Signing in…' : 'Sign in with Google'}
          </button>
          <button
            type="button"
            className={providerButton}
            disabled={waiting}
            onClick={() => void loginWithMicrosoft()}
          >
            <MicrosoftMark className="size-5" />
            {waiting ? 'Signing in…' : 'Sign in with Microsoft'}
          </button>
        </div>
      </div>
    </main>
  );
}
