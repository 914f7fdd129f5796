// A `mermaid` code block drawn as a diagram. Until the drawing is ready, and for good when
// the code cannot be drawn, the code itself is shown, so nothing the agent wrote is lost.
import { memo, useEffect, useState } from 'react';

import { diagramId, renderDiagram } from './mermaid';

export const MermaidBlock = memo(function MermaidBlock({ code }: { code: string }) {
  const [svg, setSvg] = useState<string | null>(null);
  const [failed, setFailed] = useState(false);

  useEffect(() => {
    let live = true;
    setSvg(null);
    setFailed(false);
    renderDiagram(diagramId(), code).then(
      (drawn) => live && setSvg(drawn),
      (err: unknown) => {
        console.warn('mermaid diagram not drawn', err);
        if (live) setFailed(true);
      },
    );
    return () => {
      live = false;
    };
  }, [code]);

  if (svg !== null) {
    // The strict security level has the renderer sanitise what it draws.
    return <div className="mo-mermaid" data-testid="mermaid-diagram" dangerouslySetInnerHTML={{ __html: svg }} />;
  }
  return (
    <pre className={`mo-mermaid-code${failed ? ' mo-mermaid-failed' : ''}`} data-state={failed ? 'failed' : 'rendering'}>
      <code className="language-mermaid">{code}</code>
    </pre>
  );
});
