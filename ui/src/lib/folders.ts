// The sidebar's folder tree: parents found by the hierarchy separators "/" and "." in the paths.
import { uiLocale } from './texts';
import type { Folder } from './types';

export interface FolderNode {
  folder: Folder;
  depth: number;
  parent: number | null;
  hasChildren: boolean;
}

export function buildFolderTree(folders: Folder[], locale: string = uiLocale): FolderNode[] {
  const byPath = new Map<string, Folder>();
  for (const folder of folders) if (!byPath.has(folder.path)) byPath.set(folder.path, folder);

  const parentOf = (folder: Folder): Folder | null => {
    for (let i = folder.path.length - 1; i > 0; i--) {
      const separator = folder.path[i];
      if (separator !== '/' && separator !== '.') continue;
      const candidate = byPath.get(folder.path.slice(0, i));
      if (candidate && candidate !== folder) return candidate;
    }
    return null;
  };

  const roots: Folder[] = [];
  const children = new Map<number, Folder[]>();
  const parents = new Map<number, number>();
  for (const folder of folders) {
    const parent = parentOf(folder);
    if (!parent) {
      roots.push(folder);
      continue;
    }
    parents.set(folder.id, parent.id);
    const list = children.get(parent.id) ?? [];
    list.push(folder);
    children.set(parent.id, list);
  }
  const collator = new Intl.Collator(locale);
  for (const list of children.values()) list.sort((a, b) => collator.compare(a.name, b.name));

  const nodes: FolderNode[] = [];
  const visit = (folder: Folder, depth: number) => {
    const kids = children.get(folder.id) ?? [];
    nodes.push({ folder, depth, parent: parents.get(folder.id) ?? null, hasChildren: kids.length > 0 });
    for (const child of kids) visit(child, depth + 1);
  };
  for (const root of roots) visit(root, 0);
  return nodes;
}
