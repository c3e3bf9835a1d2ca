// The entries of the tag panel: the tags whose names contain the filter text, each checked when
// the message carries it, and the entry that creates a tag of the typed name when none has it.
import type { Tag } from './types';

export interface TagEntries {
  tags: { tag: Tag; checked: boolean }[];
  create: string | null; // the trimmed name to create, when offered
}

export function tagEntries(tags: Tag[], carried: readonly number[], filter: string): TagEntries {
  const name = filter.trim();
  const wanted = name.toLowerCase();
  const has = new Set(carried);
  return {
    tags: tags.filter((tag) => tag.name.toLowerCase().includes(wanted)).map((tag) => ({ tag, checked: has.has(tag.id) })),
    create: name !== '' && !tags.some((tag) => tag.name.toLowerCase() === wanted) ? name : null,
  };
}

// The tags every one of the messages carries.
export function commonTags(lists: readonly (readonly number[])[]): number[] {
  if (lists.length === 0) return [];
  return lists[0].filter((tag) => lists.every((list) => list.includes(tag)));
}
