// An agent's Markdown as the Maestro shows it. Everything an agent prints is untrusted: raw
// HTML is parsed and then cut down to GitHub's allow-list (no scripts, no event handlers,
// ids prefixed "user-content-", links to http, https and mailto only), math is typeset after
// the sanitiser so its own markup survives, and pictures become links, because loading one
// would fetch from wherever the agent pointed.
import { memo, type ReactElement, type ReactNode } from 'react';
import ReactMarkdown, { type Components } from 'react-markdown';
import rehypeKatex from 'rehype-katex';
import rehypeRaw from 'rehype-raw';
import rehypeSanitize, { defaultSchema, type Options as SanitizeSchema } from 'rehype-sanitize';
import remarkGfm from 'remark-gfm';
import remarkMath from 'remark-math';
import 'katex/dist/katex.min.css';

import { MermaidBlock } from './MermaidBlock';

const LINK_PROTOCOLS = ['http', 'https', 'mailto'];

export const SANITIZE_SCHEMA: SanitizeSchema = {
  ...defaultSchema,
  attributes: {
    ...defaultSchema.attributes,
    // The math parser marks its code with these classes; the typesetter looks for them.
    code: [...(defaultSchema.attributes?.code ?? []), ['className', 'math-inline', 'math-display']],
  },
  protocols: { ...defaultSchema.protocols, href: LINK_PROTOCOLS },
};

interface HastText {
  type: 'text';
  value: string;
}
interface HastElement {
  type: 'element';
  tagName: string;
  properties?: { className?: unknown };
  children?: readonly (HastElement | HastText | { type: string })[];
}

function textOf(node: HastElement | HastText | { type: string }): string {
  if (node.type === 'text') return (node as HastText).value;
  if (node.type === 'element') return ((node as HastElement).children ?? []).map(textOf).join('');
  return '';
}

/** The code of a `mermaid` fenced block, or null for any other block. */
function mermaidCode(pre: HastElement | undefined): string | null {
  const code = pre?.children?.[0];
  if (!code || code.type !== 'element' || (code as HastElement).tagName !== 'code') return null;
  const classes = (code as HastElement).properties?.className;
  if (!Array.isArray(classes) || !classes.includes('language-mermaid')) return null;
  return textOf(code).replace(/\n$/, '');
}

const components: Components = {
  pre({ node, children, ...rest }) {
    const code = mermaidCode(node as HastElement | undefined);
    if (code !== null) return <MermaidBlock code={code} />;
    return <pre {...rest}>{children}</pre>;
  },
  a({ node: _node, children, href, ...rest }) {
    // In-page anchors (footnotes) stay in the page; other addresses open outside it.
    const outside = typeof href === 'string' && !href.startsWith('#');
    return (
      <a {...rest} href={href} {...(outside ? { target: '_blank', rel: 'noopener noreferrer' } : {})}>
        {children}
      </a>
    );
  },
  img({ src, alt }) {
    const label: ReactNode = `🖼 ${alt || 'imagem'}`;
    if (typeof src !== 'string' || !/^https?:/i.test(src)) return <span className="mo-image">{label}</span>;
    return (
      <a className="mo-image" href={src} target="_blank" rel="noopener noreferrer" title={src}>
        {label}
      </a>
    );
  },
};

type RehypePlugins = NonNullable<Parameters<typeof ReactMarkdown>[0]['rehypePlugins']>;

const remarkPlugins = [remarkGfm, remarkMath];
const withRaw = [rehypeRaw, [rehypeSanitize, SANITIZE_SCHEMA], rehypeKatex] as RehypePlugins;
// Parsing raw HTML means parsing the whole tree a second time; a text with no tag in it
// has none to parse, and the sanitiser still runs.
const withoutRaw = [[rehypeSanitize, SANITIZE_SCHEMA], rehypeKatex] as RehypePlugins;
const MAY_HOLD_HTML = /<[A-Za-z!/?]/;

// Texts already rendered, newest last: the blocks of a streamed answer are parsed while it
// streams and found here again when the stored answer is shown, and a conversation opened
// again is not parsed again. Bounded in entries and in the size of what it keeps.
const CACHE_ENTRIES = 4000;
const CACHE_TEXT_LIMIT = 64 * 1024;
const cache = new Map<string, ReactElement>();

/** The rendering of one Markdown text (the same element for the same text while it is cached). */
export function renderMarkdown(text: string): ReactElement {
  const hit = cache.get(text);
  if (hit) {
    cache.delete(text);
    cache.set(text, hit);
    return hit;
  }
  const element = ReactMarkdown({
    children: text,
    remarkPlugins,
    rehypePlugins: MAY_HOLD_HTML.test(text) ? withRaw : withoutRaw,
    components,
  }) as ReactElement;
  if (text.length <= CACHE_TEXT_LIMIT) {
    cache.set(text, element);
    if (cache.size > CACHE_ENTRIES) cache.delete(cache.keys().next().value as string);
  }
  return element;
}

/** One Markdown text; the same text is never parsed twice in a row. */
export const Markdown = memo(function Markdown({ text }: { text: string }) {
  return renderMarkdown(text);
});
