import { act, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { BackendContext } from '../../hooks/useBackend';
import { fakeBackend, type Answers } from '../../test/fakeBackend';
import FeedbackDialog from './FeedbackDialog';

function renderDialog(answers: Answers) {
  const fake = fakeBackend(answers);
  const onClose = vi.fn();
  render(
    <BackendContext value={fake.backend}>
      <FeedbackDialog onClose={onClose} />
    </BackendContext>,
  );
  const field = screen.getByRole('textbox', { name: 'Feedback' });
  const send = async (message: string) => {
    fireEvent.change(field, { target: { value: message } });
    await act(async () => {
      fireEvent.click(screen.getByRole('button', { name: 'Send feedback' }));
      await Promise.resolve();
    });
  };
  return { fake, onClose, field, send };
}

afterEach(() => {
  vi.useRealTimers();
});

describe('FeedbackDialog', () => {
  it('asks for a message instead of sending only white space', async () => {
    const { fake, send } = renderDialog({ SendFeedback: () => undefined });

    await send('  \n\t ');

    expect(screen.getByRole('alert').textContent).toBe('Please enter a message.');
    expect(fake.callNames()).toEqual([]);
  });

  it('sends the trimmed message, thanks, and closes itself a moment later', async () => {
    vi.useFakeTimers();
    const { fake, onClose, send } = renderDialog({ SendFeedback: () => undefined });

    await send('  The installer is great.  ');

    expect(fake.callsOf('SendFeedback')).toEqual([
      { name: 'SendFeedback', args: ['The installer is great.'] },
    ]);
    expect(screen.getByText('Feedback sent. Thank you!')).toBeTruthy();
    expect(onClose).not.toHaveBeenCalled();
    act(() => {
      vi.advanceTimersByTime(1_200);
    });
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it('keeps the message for another attempt and shows why sending failed', async () => {
    const { field, onClose, send } = renderDialog({
      SendFeedback: () => {
        throw new Error('not authenticated — please log in first');
      },
    });

    await send('Please add dark mode.');

    expect(screen.getByRole('alert').textContent).toBe('not authenticated — please log in first');
    expect((field as HTMLTextAreaElement).value).toBe('Please add dark mode.');
    expect(screen.getByRole('button', { name: 'Send feedback' }).hasAttribute('disabled')).toBe(
      false,
    );
    expect(onClose).not.toHaveBeenCalled();
  });

  it('asks its owner to close on Cancel and Escape', () => {
    const { onClose } = renderDialog({});

    fireEvent.click(screen.getByRole('button', { name: 'Cancel' }));
    fireEvent.keyDown(screen.getByRole('dialog'), { key: 'Escape' });

    expect(onClose).toHaveBeenCalledTimes(2);
  });
});
