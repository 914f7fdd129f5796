// The squads that ship with the program, in the order the squad selector lists them.
// User squads are stored after these; a stored squad can never replace one of them.

export interface SquadMember {
  role: string;
  prompt: string;
  phase?: number;
  dependsOn?: string[];
}

export type SquadsMap = Record<string, SquadMember[]>;

export interface SquadTemplate {
  name: string;
  /** Shown in the squad guide; null when the guide uses the generic text. */
  description: string | null;
  members: SquadMember[];
}

export const CUSTOM_SQUAD_DESCRIPTION = 'Squad personalizado de automação multi-agente.';

export const DEFAULT_SQUAD = 'Caçador de Bugs';

export const BUILTIN_SQUADS: readonly SquadTemplate[] = [
  {
    name: 'Caçador de Bugs',
    description: 'Diagnóstico e correção cirúrgica de defeitos com garantia de testes que falham antes e passam depois.',
    members: [
      {
        role: 'Investigador & Reprodução (QA)',
        phase: 1,
        prompt:
          'Localize a causa raiz do bug relatado no briefing. Escreva um teste automatizado que reproduza o problema fielmente. O teste DEVE falhar inicialmente para provar o bug.',
      },
      {
        role: 'Corretor Cirúrgico',
        phase: 2,
        prompt:
          'Modifique cirurgicamente o código da aplicação até que o teste de reprodução passe com sucesso. NÃO remova nem enfraqueça as asserções do teste.',
      },
      {
        role: 'Validador de Regressão',
        phase: 3,
        prompt:
          'Execute a suíte de testes completa e build do projeto. Garanta zero regressões e remova logs/artefatos temporários de depuração.',
      },
    ],
  },
  {
    name: 'Fábrica de Aplicações',
    description: 'Geração completa de novas aplicações a partir do zero: arquitetura de contratos, backend e frontend.',
    members: [
      {
        role: 'Arquiteto de Software',
        phase: 1,
        prompt:
          'Aja como arquiteto de software. Estruture os modelos de dados, schemas e contratos de API para este projeto. Crie arquivos de arquitetura na pasta raiz.',
      },
      {
        role: 'Engenheiro Backend',
        phase: 2,
        prompt:
          'Aja como desenvolvedor backend. Leia a documentação de arquitetura e implemente a persistência, rotas e regras de negócio.',
      },
      {
        role: 'Engenheiro Frontend',
        phase: 3,
        prompt:
          'Aja como desenvolvedor frontend. Implemente a UI/componentes em React integrando diretamente com as rotas e contratos de backend já criados.',
      },
    ],
  },
  {
    name: 'Construtor de Recursos',
    description: 'Implementação focada de novas funcionalidades incrementais sobre contratos e rotas bem definidas.',
    members: [
      {
        role: 'Designer de Contratos',
        phase: 1,
        prompt:
          'Defina os contratos de dados e endpoints (schemas, validações e tipos TypeScript/Rust) necessários para a nova funcionalidade.',
      },
      {
        role: 'Desenvolvedor Backend',
        phase: 2,
        prompt:
          'Implemente as APIs, banco de dados e testes unitários seguindo estritamente os contratos definidos.',
      },
      {
        role: 'Desenvolvedor Frontend',
        phase: 3,
        prompt:
          'Implemente a interface de usuário consumindo diretamente os endpoints prontos, tratando estados de carregamento, sucesso e erro.',
      },
    ],
  },
  {
    name: 'Guardião de Segurança',
    description: 'Auditoria adversária (Red Team), mitigação de brechas (Blue Team) e testes de conformidade estrita.',
    members: [
      {
        role: 'Auditor Cético / Red Team',
        phase: 1,
        prompt:
          'Aja como hacker ético e auditor adversário. Inspecione o código buscando falhas de injeção, race conditions, vazamentos de dados, bypass de autenticação e inputs não sanitizados.',
      },
      {
        role: 'Especialista em Defesa / Blue Team',
        phase: 2,
        prompt:
          'Aplique correções cirúrgicas de blindagem para todas as vulnerabilidades e brechas identificadas pelo auditor, com validações nos limites de confiança.',
      },
      {
        role: 'Validador de Hardening & Compliance',
        phase: 3,
        prompt:
          'Escreva testes automatizados de segurança comprovando a mitigação de cada falha identificada sem introduzir quebras ou regressões.',
      },
    ],
  },
  {
    name: 'Landing Page Rápida',
    description: 'Criação ágil de páginas web responsivas, com copy de alta conversão, design moderno e SEO otimizado.',
    members: [
      {
        role: 'Designer & Copywriter',
        phase: 1,
        prompt:
          'Defina a estrutura visual, tipografia moderna (Tailwind CDN / CSS nativo), paleta de cores e crie copy persuasiva com proposta de valor clara e CTAs de conversão.',
      },
      {
        role: 'Desenvolvedor Frontend',
        phase: 2,
        prompt:
          'Crie a landing page completa em index.html responsiva para desktop e mobile, com navegação suave, seções dinâmicas em JavaScript puro e visual limpo.',
      },
      {
        role: 'Otimizador SEO & Performance',
        phase: 3,
        prompt:
          'Adicione metadados OpenGraph, favicons, tags semânticas HTML5, atributos de acessibilidade (ARIA) e garanta tempo de carregamento ultrarrápido.',
      },
    ],
  },
  {
    name: 'App Web Fullstack',
    description: 'Arquitetura e desenvolvimento completo: modelagem de dados, APIs backend, interface React e validação E2E.',
    members: [
      {
        role: 'Arquiteto de Soluções',
        phase: 1,
        prompt:
          'Projete a arquitetura do aplicativo web: estruture contratos de API, modelo de dados, schemas e estrutura de pastas modular.',
      },
      {
        role: 'Engenheiro de APIs & Backend',
        phase: 2,
        dependsOn: ['Arquiteto de Soluções'],
        prompt:
          'Implemente os endpoints da API, regras de negócio, persistência e validações rigorosas de entrada.',
      },
      {
        role: 'Engenheiro de Interface & Frontend',
        phase: 3,
        dependsOn: ['Engenheiro de APIs & Backend'],
        prompt:
          'Desenvolva a UI em React com design responsivo, gerenciamento de estado previsível e integração aos endpoints de backend.',
      },
      {
        role: 'Engenheiro de QA & E2E',
        phase: 4,
        dependsOn: ['Engenheiro de Interface & Frontend'],
        prompt:
          'Crie a suíte de testes de integração e ponta a ponta, valide o fluxo completo do usuário e comprove que o build compila sem erros.',
      },
    ],
  },
  {
    name: 'Acelerador de Desempenho',
    description: 'Análise e eliminação de gargalos de CPU/memória com algoritmos eficientes e estratégias de cache.',
    members: [
      {
        role: 'Profiler de Gargalos',
        phase: 1,
        prompt:
          'Analise o código procurando gargalos de CPU/memória, consultas lentas/N+1, re-renderizações desnecessárias e loops ineficientes.',
      },
      {
        role: 'Otimizador de Código',
        phase: 2,
        dependsOn: ['Profiler de Gargalos'],
        prompt:
          'Refatore os trechos críticos aplicando cache adequado, algoritmos de menor complexidade assintótica e carregamento sob demanda.',
      },
    ],
  },
  {
    name: 'Desenvolvedor Fullstack',
    description: null,
    members: [
      {
        role: 'Analista de Requisitos',
        phase: 1,
        prompt:
          'Analise a funcionalidade solicitada e documente detalhadamente os casos de uso, regras de negócio e critérios de aceite.',
      },
      {
        role: 'Desenvolvedor Backend',
        phase: 2,
        dependsOn: ['Analista de Requisitos'],
        prompt:
          'Implemente exclusivamente as APIs e lógica de backend necessárias para a funcionalidade, incluindo testes.',
      },
      {
        role: 'Desenvolvedor Frontend',
        phase: 3,
        dependsOn: ['Desenvolvedor Backend'],
        prompt:
          'Implemente exclusivamente a interface de usuário e a integração com as APIs de backend criadas.',
      },
      {
        role: 'Engenheiro de QA',
        phase: 4,
        dependsOn: ['Desenvolvedor Frontend'],
        prompt:
          'Valide a entrega de ponta a ponta, execute a build e garanta que todos os testes passem.',
      },
    ],
  },
  {
    name: 'Cirurgião de Código',
    description: 'Refatoração profunda para eliminação de dívidas técnicas e duplicações sem quebrar testes existentes.',
    members: [
      {
        role: 'Analista de Código',
        phase: 1,
        prompt:
          'Analise o código buscando por dívidas técnicas, acoplamento excessivo e oportunidades de melhoria de desempenho.',
      },
      {
        role: 'Especialista em Refatoração',
        phase: 2,
        prompt:
          'Refatore o código seguindo as melhores práticas de Clean Code e SOLID, baseado na análise prévia.',
      },
      {
        role: 'Validador de Integridade',
        phase: 3,
        prompt:
          'Execute a suíte de testes e o build para comprovar que nenhuma funcionalidade existente foi quebrada após a refatoração.',
      },
    ],
  },
  {
    name: 'Infraestrutura & Documentação',
    description: 'Automação de scripts de deploy, containers Docker, CI/CD e elaboração de documentação técnica viva.',
    members: [
      {
        role: 'Engenheiro de Infraestrutura',
        phase: 1,
        prompt:
          'Crie ou atualize os scripts de infraestrutura (Dockerfile, CI/CD, scripts de build/run) para o projeto.',
      },
      {
        role: 'Tech Writer',
        phase: 2,
        prompt:
          'Escreva ou atualize a documentação técnica (README, guias de deploy, arquitetura) refletindo a realidade atual do código.',
      },
    ],
  },
  {
    name: 'Esquadrão Ponta a Ponta',
    description: 'Pipeline completo de produto cobrindo desde requisitos funcionais e arquitetura até frontend e QA.',
    members: [
      {
        role: 'Product Manager',
        phase: 1,
        prompt:
          'Escreva as especificações do produto, jornadas do usuário e requisitos técnicos essenciais.',
      },
      {
        role: 'Arquiteto',
        phase: 2,
        prompt:
          'Crie o design do sistema e defina a stack tecnológica e modelagem de dados baseada nas especificações.',
      },
      {
        role: 'Desenvolvedor Backend',
        phase: 3,
        prompt:
          'Implemente o backend completo, rotas, regras de negócio e persistência.',
      },
      {
        role: 'Desenvolvedor Frontend',
        phase: 4,
        prompt:
          'Implemente a interface de usuário e integração com o backend.',
      },
      {
        role: 'Engenheiro de QA',
        phase: 5,
        prompt:
          'Crie testes automatizados ponta a ponta, valide o build e garanta a qualidade da entrega final.',
      },
    ],
  },
  {
    name: 'Especialista em Criação de SaaS',
    description: 'Pipeline de 6 fases para SaaS de alta escala: modelagem multi-tenant & RBAC, backend com Stripe idempotente, frontend profissional, segurança cross-tenant, Docker/CI/CD e testes E2E.',
    members: [
      {
        role: 'Arquiteto SaaS, Produto & Modelagem de Dados',
        phase: 1,
        prompt:
          'Projete a arquitetura completa do SaaS de nível empresarial: defina isolamento multi-tenant estrito (schema dedicado ou tenant_id scoping), modelo relacional com suporte a múltiplos workspaces por usuário, sistema de permissões granulares RBAC (Owner, Admin, Member, Billing), matriz de planos e limites de cota (Free, Pro, Enterprise com soft/hard limits), contratos de eventos de webhook (Stripe/pagamentos) com idempotência, e especificação OpenAPI completa de todas as rotas de autenticação, workspace, billing e core da aplicação.',
      },
      {
        role: 'Engenheiro Backend, Multi-tenancy & Billing Resiliente',
        phase: 2,
        dependsOn: ['Arquiteto SaaS, Produto & Modelagem de Dados'],
        prompt:
          'Implemente o backend completo do SaaS: middleware que injeta tenant_id no contexto de cada requisição e força scoping em todas as consultas ao banco; autenticação robusta (JWT com refresh token rotativo ou sessões seguras); controle RBAC em rotas sensíveis; sistema de faturamento com Stripe (checkout sessions, customer portal, processamento idempotente de webhooks com verificação criptográfica de assinatura); trilha de auditoria imutável (tabela audit_events); e tratamento de erros padronizado RFC 7807.',
      },
      {
        role: 'Engenheiro Frontend, Design System & UX SaaS',
        phase: 3,
        dependsOn: ['Engenheiro Backend, Multi-tenancy & Billing Resiliente'],
        prompt:
          'Desenvolva o frontend completo do SaaS em React: crie shell de aplicação profissional com layout responsivo (sidebar colapsável, switcher de múltiplos workspaces, alternador light/dark mode); fluxo guiado de onboarding; telas de gestão de time com convites por link/e-mail e atribuição de papéis RBAC; página de billing com tabela de planos interativa, consumo de cotas de uso e redirecionamento para o Customer Portal; e consumo reativo dos endpoints com skeleton loaders, tratamento de erros amigável e optimistic UI.',
      },
      {
        role: 'Auditor de Segurança & Penetração Cross-Tenant',
        phase: 4,
        dependsOn: ['Engenheiro Frontend, Design System & UX SaaS'],
        prompt:
          'Execute auditoria adversária e blindagem de segurança no SaaS: escreva testes de segurança automatizados provando que o Tenant A JAMAIS consegue ler, editar ou deletar dados do Tenant B mesmo manipulando IDs na URL (cross-tenant penetration test); proteja contra injeções SQL/NoSQL e XSS; aplique rate limiting por IP e por tenant_id; configure cabeçalhos HTTP estritos (CSP, CORS restrito, HSTS); e sanitize dados sensíveis impedindo vazamento de tokens ou PII em logs.',
      },
      {
        role: 'Engenheiro de DevOps, Docker & CI/CD',
        phase: 5,
        dependsOn: ['Auditor de Segurança & Penetração Cross-Tenant'],
        prompt:
          'Configure a infraestrutura e automação do SaaS: escreva Dockerfile multi-stage otimizado para produção e arquivo docker-compose.yml pronto para desenvolvimento local com banco de dados; configure rotas de sondagem /healthz (liveness) e /readyz (readiness com teste de conexão ao banco); crie pipeline de CI/CD (GitHub Actions) com lint, testes automatizados e validação de build; e documente variáveis de ambiente em arquivo .env.example completo.',
      },
      {
        role: 'Engenheiro de QA, E2E & Observabilidade',
        phase: 6,
        dependsOn: ['Engenheiro de DevOps, Docker & CI/CD'],
        prompt:
          'Valide o ciclo de vida completo do SaaS: implemente testes ponta a ponta (E2E) cobrindo cadastro -> onboarding -> convite de membros com RBAC -> simulação de upgrade de plano via webhook mockado -> operações core no workspace. Configure logs estruturados em JSON com injeção de tenant_id e trace_id para observabilidade, e comprove que todos os testes passem 100% verdes e o build de produção compile sem erros.',
      },
    ],
  },
];
