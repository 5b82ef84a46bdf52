import { render } from '@testing-library/react';
import { App } from '../App';
import { fakeBackend, type Answers } from './fakeBackend';

/**
 * The whole page over a stand-in back-end. Unless told, the account theme answers "system" and
 * the dashboard finds no projects and no tools.
 */
export function renderApp(answers: Answers) {
  const fake = fakeBackend({
    GetThemePreference: 'system',
    SetThemePreference: () => undefined,
    GetRecentProjects: [],
    GetCodeTools: [],
    GetSetting: '',
    ...answers,
  });
  return { fake, ...render(<App connection={fake.backend} />) };
}
