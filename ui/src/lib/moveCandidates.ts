// The folders the move panel offers: per account of the sidebar, every folder but the message's
// own and the flagged view, narrowed by the filter text.
import { folderLabel } from './mailText';
import type { Account, Folder, MessageSummary, SidebarData } from './types';

export interface MoveGroup {
  account: Account;
  heading: boolean; // the account's heading is shown
  folders: { folder: Folder; label: string }[];
}

export function moveCandidates(
  sidebar: SidebarData | null,
  message: Pick<MessageSummary, 'account_id' | 'folder_id'>,
  filter: string,
  label: (folder: Folder) => string = (folder) => folderLabel(folder),
): MoveGroup[] {
  const wanted = filter.trim().toLowerCase();
  const groups: MoveGroup[] = [];
  for (const { account, folders } of sidebar?.accounts ?? []) {
    const candidates = folders
      .filter((folder) => folder.id !== message.folder_id && folder.role !== 'flagged')
      .map((folder) => ({ folder, label: label(folder) }))
      .filter(
        ({ folder, label: text }) =>
          wanted === '' || text.toLowerCase().includes(wanted) || folder.path.toLowerCase().includes(wanted),
      );
    if (candidates.length > 0) groups.push({ account, heading: false, folders: candidates });
  }
  const headings = groups.length > 1 || (groups.length === 1 && groups[0].account.id !== message.account_id);
  for (const group of groups) group.heading = headings;
  return groups;
}
