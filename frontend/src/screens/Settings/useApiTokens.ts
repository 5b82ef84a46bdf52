import { useMemo, useState } from 'react';
import { errorMessage } from '../../backend';
import { useBackend } from '../../hooks/useBackend';
import { useQuery } from '../../hooks/useQuery';
import { useSingleFlight } from '../../hooks/useSingleFlight';
import { useTransientValue } from '../../hooks/useTransientValue';
import { copyText } from '../../lib/clipboard';
import { invokeOn } from '../../operations';
import type { APIToken } from '../../records';

const copiedFor = 2000;

/** The user's API tokens: the list, creating one (shown in full once), copying and deleting. */
export function useApiTokens() {
  const connection = useBackend();
  const list = useQuery('GetAPITokens', []);
  // Deleted tokens leave the list at once, without reading it again.
  const [deletedIds, setDeletedIds] = useState<ReadonlySet<string>>(new Set());
  // Why creating or deleting failed; a failed read of the list says so itself.
  const [actionError, setActionError] = useState<string | null>(null);
  const [copiedId, showCopiedId] = useTransientValue<string>();
  const [newToken, setNewToken] = useState<string | null>(null);
  const [newTokenCopied, showNewTokenCopied] = useTransientValue<true>();
  const [expiryDays, setExpiryDays] = useState(90);
  // One creation at a time: a double click on "Create key" makes one key.
  const creation = useSingleFlight();

  const tokens = useMemo(
    () => (list.data ?? []).filter((token) => !deletedIds.has(token.id)),
    [list.data, deletedIds],
  );

  const refresh = () => {
    setActionError(null);
    void list.reload();
  };

  const create = () =>
    creation.run(async () => {
      setActionError(null);
      try {
        const created = await invokeOn(connection, 'CreateNewAPIToken', expiryDays);
        setNewToken(created.token);
        showNewTokenCopied(null);
        refresh();
      } catch (reason) {
        setActionError(errorMessage(reason));
      }
    });

  /** Deletes a token; true when it is gone. */
  const remove = async (id: string): Promise<boolean> => {
    try {
      await invokeOn(connection, 'DeleteAPIToken', id);
      setDeletedIds((ids) => new Set(ids).add(id));
      return true;
    } catch (reason) {
      setActionError(errorMessage(reason));
      return false;
    }
  };

  const copyToken = (token: APIToken) => {
    copyText(token.token).then(
      () => showCopiedId(token.id, copiedFor),
      () => undefined,
    );
  };

  const copyNewToken = () => {
    if (newToken === null) return;
    copyText(newToken).then(
      () => showNewTokenCopied(true, copiedFor),
      () => undefined,
    );
  };

  return {
    tokens,
    loading: list.loading,
    error: actionError ?? list.failure,
    refresh,
    copiedId,
    copyToken,
    newToken,
    newTokenCopied: newTokenCopied === true,
    copyNewToken,
    dismissNewToken: () => setNewToken(null),
    expiryDays,
    setExpiryDays,
    creating: creation.busy,
    create,
    remove,
  };
}
