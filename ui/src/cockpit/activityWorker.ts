// The friendly view's parse, off the page's main thread: each message is one task's kept
// text, each answer its activities, under the same request number.
import { parseActivities, type ActivityItem } from './activity';

export interface ParseRequest {
  seq: number;
  text: string;
}

export interface ParseAnswer {
  seq: number;
  items: ActivityItem[];
}

const scope = self as unknown as {
  onmessage: ((event: MessageEvent<ParseRequest>) => void) | null;
  postMessage(message: ParseAnswer): void;
};

scope.onmessage = (event) => {
  const { seq, text } = event.data;
  scope.postMessage({ seq, items: parseActivities(text) });
};
