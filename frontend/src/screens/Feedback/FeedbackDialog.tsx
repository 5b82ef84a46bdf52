import { limitFeedback } from './limitFeedback';
import { SendMessageDialog } from './SendMessageDialog';

/** The general feedback form: the trimmed message, cut to the platform's limit. */
export default function FeedbackDialog({ onClose }: { onClose: () => void }) {
  return (
    <SendMessageDialog
      title="Send feedback"
      description="Let us know how we can improve."
      fieldLabel="Feedback"
      placeholder="Your feedback…"
      sendLabel="Send feedback"
      dismissLabel="Cancel"
      sentText="Feedback sent. Thank you!"
      compose={(text) => limitFeedback(text.trim())}
      emptyText="Please enter a message."
      onClose={onClose}
    />
  );
}
