import { useAppContext } from '../state/AppContext';
import { ExpandIcon, PlugIcon, UsersIcon } from '../common/icons';
import type { TabId } from '../state/preferences';

const TABS: readonly { tab: TabId; label: string; title: string }[] = [
  { tab: 'cockpit', label: 'Cockpit', title: 'Atalho: ⌘1' },
  { tab: 'graph', label: 'Grafo', title: 'Atalho: ⌘2' },
  { tab: 'history', label: 'Histórico', title: 'Atalho: ⌘3' },
  { tab: 'editor', label: 'Editor', title: 'Atalho: ⌘4' },
  { tab: 'preview', label: 'Preview', title: 'Atalho: ⌘5' },
  { tab: 'office', label: 'Escritório 2.5D', title: 'Atalho: ⌘6' },
  { tab: 'maestro', label: 'Maestro', title: 'Atalho: ⌘M' },
];

export interface TabBarProps {
  onOpenSquadBuilder: () => void;
  onToggleMcp: () => void;
}

export function TabBar({ onOpenSquadBuilder, onToggleMcp }: TabBarProps) {
  const { activeTab, setActiveTab, isSidebarCollapsed, setIsSidebarCollapsed } = useAppContext();
  return (
    <nav className="tab-bar" role="tablist">
      {isSidebarCollapsed && (
        <button type="button" className="tab-icon" title="Expandir barra lateral (⌘B)" onClick={() => setIsSidebarCollapsed(false)}>
          <ExpandIcon />
        </button>
      )}
      {TABS.map(({ tab, label, title }) => (
        <button
          key={tab}
          type="button"
          role="tab"
          aria-selected={activeTab === tab}
          className={`tab${activeTab === tab ? ' active' : ''}`}
          title={title}
          data-tab={tab}
          onClick={() => setActiveTab(tab)}
        >
          {label}
        </button>
      ))}
      <span className="tab-spacer" />
      <button type="button" className="tab tab-tool" title="Personalizar Squads" onClick={onOpenSquadBuilder}>
        <UsersIcon size={14} /> <span className="tab-tool-label">Squads</span>
      </button>
      <button type="button" className="tab tab-tool" title="Atalho: ⌘8" onClick={onToggleMcp}>
        <PlugIcon size={14} /> <span className="tab-tool-label">MCP</span>
      </button>
    </nav>
  );
}
