import { render } from '@testing-library/react';
import { App } from '../App';
import { fakeBackend, type Answers } from './fakeBackend';

/** The whole page over a stand-in back-end. The account theme answers "system" unless told. */
export function renderApp(answers: Answers) {
  const fake = fakeBackend({
    GetThemePreference: 'system',
    SetThemePreference: () => undefined,
    ...answers,
  });
  return { fake, ...render(<App connection={fake.backend} />) };
}
