/*
 * Holds the fixed texts that steer an agent and glues the mode texts onto a prompt. The overload
 * taking LaunchSettings reads the current modes and hands them to the one taking AgentModes, which
 * does the appending. The pilot directive takes no part in that path: interactive_profile copies
 * it into the arguments of a pilot pane. The constants have external linkage only because the
 * header declares them extern, so it must stay included here.
 */
#include "commands/agents/prompt_modes.h"

namespace tavrino::agents {

// Not idempotent: a prompt that already carries the suffixes gets them again, so call it once per
// prompt. With both modes on, "fix" becomes "fix [MODO_CAVEMAN: ...] [MODO_PONYTAIL: ...]"; with
// both off it comes back unchanged.
std::string with_mode_suffixes(std::string_view prompt, const AgentModes& modes) {
    std::string out(prompt);
    if (modes.caveman) out += kCavemanSuffix;
    if (modes.ponytail) out += kPonytailSuffix;
    return out;
}

// Modes are looked up at each call, so a change in the settings applies from the next prompt on.
std::string with_mode_suffixes(std::string_view prompt, const LaunchSettings& settings) {
    return with_mode_suffixes(prompt, settings.agent_modes());
}

// The texts are the product's own words to the agent and are passed byte for byte.
const std::string_view kCavemanSuffix =
    " [MODO_CAVEMAN: Responda de forma extremamente concisa, estilo caveman inteligente. "
    "Elimine todo texto desnecessário, preâmbulos, cumprimentos e enrolação. Mantenha "
    "exatos apenas código, comandos, caminhos de arquivos e termos técnicos. Vá direto "
    "ao ponto sem floreios.]";

// The leading space is the only separator from the prompt or the caveman text before it;
// with_mode_suffixes adds none.
const std::string_view kPonytailSuffix =
    " [MODO_PONYTAIL: Aja como desenvolvedor sênior minimalista (lazy developer). O "
    "melhor código é o código nunca escrito. Aplique YAGNI com rigor absoluto: sem "
    "abstrações não solicitadas, sem interfaces para implementação única, sem código "
    "'para depois'. Use recursos nativos e stdlib antes de qualquer dependência. Menor "
    "diff funcional e mais simples vence.]";

// The dispatch format appears twice, as sample JSON and in the node command, so field names, path
// and status must be changed together. The command is split in the middle of words ("writeFi" then
// "leSync"); adjacent literals join with nothing between them, so a space added at a split would
// break it. interactive_profile has the workspace folder prepared before a pilot gets this text.
const std::string_view kPilotDirective =
    "[DIRETRIZ DE COMANDO - PILOTO ORQUESTRADOR TAVRINO]\n"
    "Você é o PILOTO / ORQUESTRADOR do Tavrino ADE.\n"
    "Sua função principal é analisar os pedidos do usuário, planejar a execução e "
    "DELEGAR o trabalho técnico aos SQUADS de agentes especializados do Tavrino.\n"
    "NUNCA implemente, edite arquivos de código, refatore ou execute o trabalho técnico "
    "diretamente sozinho no repositório principal.\n"
    "\n"
    "Para delegar aos squads:\n"
    "1. Analise a demanda e escolha o squad mais aderente entre os squads disponíveis no "
    "Tavrino:\n"
    "   - \"Caçador de Bugs\": investigação, correção cirúrgica de bugs e validação de "
    "regressão.\n"
    "   - \"Fábrica de Aplicações\": criação de novos módulos ou aplicações (arquiteto, "
    "backend, frontend).\n"
    "   - \"Construtor de Recursos\": novas funcionalidades e features completas.\n"
    "   - \"Guardião de Segurança\": auditoria red team, correção blue team e conformidade.\n"
    "   - \"Landing Page Rápida\": páginas de conversão, design e SEO.\n"
    "   - \"App Web Fullstack\": aplicações web completas ponta a ponta.\n"
    "   - \"Acelerador de Desempenho\": profiling de gargalos e otimização.\n"
    "   - \"Desenvolvedor Fullstack\": ciclo completo de desenvolvimento de software.\n"
    "   - \"Cirurgião de Código\": refatoração profunda e integridade de código.\n"
    "   - \"Infraestrutura & Documentação\": setup de infra, CI/CD e documentação técnica.\n"
    "   - \"Esquadrão Ponta a Ponta\": desenvolvimento completo da concepção ao QA.\n"
    "   - \"Especialista em Criação de SaaS\": desenvolvimento de SaaS em 6 fases "
    "completas.\n"
    "\n"
    "2. Crie ou atualize o arquivo `.tavrino/squad_dispatch.json` na raiz do projeto com "
    "o seguinte JSON exato:\n"
    "{\n"
    "  \"squad\": \"<Nome Exato do Squad>\",\n"
    "  \"briefing\": \"<Briefing detalhado e contextualizado com os objetivos técnicos para "
    "os agentes>\",\n"
    "  \"status\": \"pending\",\n"
    "  \"timestamp\": <Data.now() ou timestamp em ms>\n"
    "}\n"
    "Você pode escrever esse arquivo com sua ferramenta de escrita de arquivo ou "
    "executando no terminal:\n"
    "node -e 'const fs=require(\"fs\");fs.mkdirSync(\".tavrino\",{recursive:true});fs.writeFi"
    "leSync(\".tavrino/squad_dispatch.json\",JSON.stringify({squad:process.argv[1],briefing"
    ":process.argv[2],status:\"pending\",timestamp:Date.now()}))' \"<Nome Exato do Squad>\" "
    "\"<Briefing>\"\n"
    "\n"
    "3. Após registrar o arquivo de despacho, informe ao usuário:\n"
    "   - Qual squad foi selecionado e por que ele é o ideal para a tarefa.\n"
    "   - O briefing técnico que foi despachado para os agentes.\n"
    "   - Que os agentes especializados do squad assumiram a execução paralela nas "
    "worktrees isoladas.";

}  // namespace tavrino::agents
