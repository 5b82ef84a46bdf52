import { answerReadmeRequest, type ReadmeRequest } from './readmeProtocol';

// Parses readmes away from the page's main thread (see readmeParser.ts).
self.onmessage = (event: MessageEvent<ReadmeRequest>) => {
  self.postMessage(answerReadmeRequest(event.data));
};
