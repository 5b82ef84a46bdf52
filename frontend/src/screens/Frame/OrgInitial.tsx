/** The organisation's first character, upper-cased, in a small tinted square. */
export function OrgInitial({ name }: { name: string }) {
  return (
    <span
      aria-hidden="true"
      className="flex size-6 shrink-0 items-center justify-center rounded-md bg-brand-soft text-xs font-semibold text-brand"
    >
      {(Array.from(name)[0] ?? '').toUpperCase()}
    </span>
  );
}
