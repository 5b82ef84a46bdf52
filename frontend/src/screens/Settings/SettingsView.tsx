import { Placeholder } from '../../components/ui/placeholder';

/** Stands in until the view is built: its title and a block where its content will load. */
export function SettingsView() {
  return (
    <div className="mx-auto max-w-5xl p-8">
      <h1 className="text-2xl font-semibold tracking-tight">Settings</h1>
      <Placeholder className="mt-6 h-48 rounded-xl" />
    </div>
  );
}
