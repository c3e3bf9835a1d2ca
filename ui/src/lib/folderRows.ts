// The rows of an account's folder tree in the sidebar: which folders show, with which icon, label
// and count, and which count is accented.
import type { IconName } from '../components/icons';
import { buildFolderTree, type FolderNode } from './folders';
import { folderLabel } from './mailText';
import { texts as chosenTexts, uiLocale, type Texts } from './texts';
import type { Folder } from './types';

export interface FolderRow extends FolderNode {
  label: string;
  icon: IconName;
  count: number | null; // null: no count shown
  unread: boolean; // the count is accented
  collapsed: boolean; // the folder's own children are hidden
}

const roleIcons: Record<Folder['role'], IconName> = {
  inbox: 'inbox',
  drafts: 'file',
  sent: 'send',
  archive: 'archive',
  junk: 'junk',
  trash: 'trash',
  all: 'archive',
  flagged: 'flag',
  other: 'folder',
};

// The key under which a folder's collapsed state is kept.
export const folderKey = (id: number) => `f${id}`;

export function folderRows(
  folders: Folder[],
  collapsed: readonly string[],
  t: Texts = chosenTexts,
  locale: string = uiLocale,
): FolderRow[] {
  const closed = new Set(collapsed);
  const rows: FolderRow[] = [];
  // Depth at and below which folders are hidden under a collapsed ancestor (Infinity: none).
  let hiddenBelow = Infinity;
  for (const node of buildFolderTree(
    folders.filter((folder) => folder.role !== 'flagged'),
    locale,
  )) {
    if (node.depth > hiddenBelow) continue;
    hiddenBelow = Infinity;
    const { folder } = node;
    const isCollapsed = node.hasChildren && closed.has(folderKey(folder.id));
    if (isCollapsed) hiddenBelow = node.depth;
    const counted = folder.role === 'inbox' || folder.role === 'other' || folder.role === 'drafts';
    const count = counted && folder.unread > 0 ? folder.unread : null;
    rows.push({
      ...node,
      label: folderLabel(folder, t),
      icon: roleIcons[folder.role],
      count,
      unread: count !== null && folder.role !== 'drafts',
      collapsed: isCollapsed,
    });
  }
  return rows;
}
