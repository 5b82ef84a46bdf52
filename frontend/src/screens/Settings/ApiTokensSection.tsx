import { Check, Copy, Plus, Trash } from 'lucide-react';
import { useLayoutEffect, useRef, type ReactNode } from 'react';
import { Button } from '../../components/ui/button';
import { Placeholder } from '../../components/ui/placeholder';
import type { APIToken } from '../../records';
import { cn } from '../../lib/cn';
import { RefreshButton, SettingsSection } from './SettingsParts';
import { expiryChoices, expiryText, maskedToken } from './tokenText';
import type { useApiTokens } from './useApiTokens';

type ApiTokens = ReturnType<typeof useApiTokens>;

/** The user's API tokens: a new one in full once, the creation box, and the list. */
export function ApiTokensSection({ tokens }: { tokens: ApiTokens }) {
  return (
    <SettingsSection
      id="settings-api-tokens"
      title="API tokens"
      description="Tokens for programmatic access to Morvek services."
      action={<RefreshButton loading={tokens.loading} onClick={tokens.refresh} />}
    >
      {tokens.newToken !== null && <NewTokenBox tokens={tokens} value={tokens.newToken} />}
      <CreateTokenBox tokens={tokens} />
      {tokens.error !== null && (
        <p role="alert" className="rounded-lg border border-danger/50 bg-danger-soft p-3 text-sm">
          {tokens.error}
        </p>
      )}
      <TokenList tokens={tokens} />
    </SettingsSection>
  );
}

function NewTokenBox({ tokens, value }: { tokens: ApiTokens; value: string }) {
  return (
    <div className="flex flex-col gap-2 rounded-lg border border-border-brand bg-brand-soft p-4">
      <p className="text-sm font-medium">
        New token created — copy it now, it won&apos;t be shown again.
      </p>
      <code className="block rounded-md bg-surface px-3 py-2 font-mono text-xs wrap-anywhere select-all">
        {value}
      </code>
      <div className="flex items-center gap-2">
        <Button size="sm" variant="outline" onClick={tokens.copyNewToken}>
          {tokens.newTokenCopied ? <Check aria-hidden="true" /> : <Copy aria-hidden="true" />}
          {tokens.newTokenCopied ? 'Copied' : 'Copy'}
        </Button>
        <Button
          size="sm"
          variant="ghost"
          onClick={() => {
            tokens.dismissNewToken();
            // The box goes away with the focused button; the creation box follows it.
            document.getElementById(expiryFieldId)?.focus();
          }}
        >
          Dismiss
        </Button>
      </div>
    </div>
  );
}

const expiryFieldId = 'new-token-expiry';
const createButtonId = 'new-token-create';

function CreateTokenBox({ tokens }: { tokens: ApiTokens }) {
  return (
    <div className="flex flex-col gap-2 rounded-lg bg-surface-sunken p-4">
      <label htmlFor={expiryFieldId} className="text-sm font-medium">
        Create new token
      </label>
      <div className="flex gap-2">
        <select
          id={expiryFieldId}
          value={tokens.expiryDays}
          onChange={(event) => tokens.setExpiryDays(Number(event.target.value))}
          className="h-9 flex-1 rounded-lg border border-border bg-surface px-3 text-sm text-fg outline-none focus-visible:ring-2 focus-visible:ring-ring"
        >
          {expiryChoices.map(({ label, days }) => (
            <option key={days} value={days}>
              {label}
            </option>
          ))}
        </select>
        <Button id={createButtonId} disabled={tokens.creating} onClick={() => void tokens.create()}>
          <Plus aria-hidden="true" />
          {tokens.creating ? 'Creating…' : 'Create key'}
        </Button>
      </div>
    </div>
  );
}

/**
 * Focus after a deletion, which removes the focused button with its row: the delete button of
 * the row that took its place, else of the row above, else the creation button.
 */
function useFocusAfterDelete(list: readonly APIToken[]) {
  const tableRef = useRef<HTMLTableElement | null>(null);
  const pending = useRef<{ id: string; row: number } | null>(null);
  useLayoutEffect(() => {
    const deleted = pending.current;
    if (deleted === null || list.some((token) => token.id === deleted.id)) return;
    pending.current = null;
    const buttons = tableRef.current?.querySelectorAll<HTMLElement>('[data-delete-token]') ?? [];
    const neighbour = buttons[Math.min(deleted.row, buttons.length - 1)];
    (neighbour ?? document.getElementById(createButtonId))?.focus();
  }, [list]);
  return {
    tableRef,
    deleting: (id: string, row: number) => {
      pending.current = { id, row };
    },
    kept: () => {
      pending.current = null;
    },
  };
}

function TokenList({ tokens }: { tokens: ApiTokens }) {
  const { tableRef, deleting, kept } = useFocusAfterDelete(tokens.tokens);
  if (tokens.loading && tokens.tokens.length === 0) {
    return (
      <div
        role="status"
        aria-busy="true"
        aria-label="Loading API tokens"
        className="flex flex-col gap-2"
      >
        <Placeholder className="h-10" />
        <Placeholder className="h-10" />
        <Placeholder className="h-10" />
      </div>
    );
  }
  if (tokens.tokens.length === 0) {
    return <p className="py-4 text-center text-sm text-fg-muted">No tokens yet</p>;
  }
  return (
    <table ref={tableRef} className="w-full text-left text-sm">
      <thead className="text-xs text-fg-subtle">
        <tr>
          <th className="py-2 font-medium">Token</th>
          <th className="py-2 font-medium">Expires</th>
          <th className="py-2 font-medium">Status</th>
          <th className="py-2">
            <span className="sr-only">Actions</span>
          </th>
        </tr>
      </thead>
      <tbody>
        {tokens.tokens.map((token, row) => (
          <tr key={token.id} className="border-t border-border">
            <td className="py-2">
              <span className="inline-flex items-center gap-1.5">
                <span className="font-mono text-xs">{maskedToken(token.token)}</span>
                <IconButton label="Copy token" onClick={() => tokens.copyToken(token)}>
                  {tokens.copiedId === token.id ? (
                    <Check className="size-3.5 text-brand" aria-hidden="true" />
                  ) : (
                    <Copy className="size-3.5" aria-hidden="true" />
                  )}
                </IconButton>
              </span>
            </td>
            <td className="py-2 text-fg-muted">{expiryText(token)}</td>
            <td className="py-2">
              <span
                className={cn(
                  'rounded-full px-2 py-0.5 text-xs font-medium',
                  token.is_expired ? 'bg-danger-soft text-danger' : 'bg-brand-soft text-brand',
                )}
              >
                {token.is_expired ? 'Expired' : 'Active'}
              </span>
            </td>
            <td className="py-2 text-right">
              <IconButton
                label="Delete token"
                data-delete-token
                onClick={() => {
                  deleting(token.id, row);
                  void tokens.remove(token.id).then((gone) => {
                    if (!gone) kept();
                  });
                }}
              >
                <Trash className="size-3.5" aria-hidden="true" />
              </IconButton>
            </td>
          </tr>
        ))}
      </tbody>
    </table>
  );
}

function IconButton({
  label,
  onClick,
  children,
  ...rest
}: {
  label: string;
  onClick: () => void;
  children: ReactNode;
  'data-delete-token'?: boolean;
}) {
  return (
    <button
      {...rest}
      type="button"
      title={label}
      aria-label={label}
      onClick={onClick}
      className="inline-flex size-7 items-center justify-center rounded-md text-fg-muted transition-colors duration-(--duration-fast) outline-none hover:bg-surface-raised hover:text-fg focus-visible:ring-2 focus-visible:ring-ring"
    >
      {children}
    </button>
  );
}
