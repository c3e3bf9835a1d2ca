// @vitest-environment happy-dom
import { flushSync, mount, unmount, type Component } from 'svelte';
import { afterEach, describe, expect, test } from 'vitest';
import Icon from '../src/components/Icon.svelte';
import { icons, type IconName } from '../src/components/icons';
import TagChips from '../src/components/TagChips.svelte';
import { mailStore } from '../src/stores/mail.svelte';
import { tag } from './support/records';

const mounted: ReturnType<typeof mount>[] = [];
function render<Props extends Record<string, unknown>>(component: Component<Props>, props: Props): HTMLElement {
  const target = document.createElement('div');
  mounted.push(mount(component, { target, props }));
  flushSync();
  return target;
}

afterEach(() => {
  for (const component of mounted.splice(0)) unmount(component);
});

describe('Icon', () => {
  test('has the 49 names, each drawn whole', () => {
    expect(Object.keys(icons)).toHaveLength(49);
    for (const [name, node] of Object.entries(icons)) {
      const svg = render(Icon, { name: name as IconName }).querySelector('svg');
      expect([...svg!.children].map((child) => child.tagName.toLowerCase()), name).toEqual(node.map(([tag]) => tag));
    }
  });

  test('draws an SVG of the given size and stroke, hidden from assistive technology', () => {
    const svg = render(Icon, { name: 'inbox', size: 15, stroke: 1 }).querySelector('svg')!;
    expect([svg.getAttribute('width'), svg.getAttribute('stroke-width'), svg.getAttribute('aria-hidden')]).toEqual(['15', '1', 'true']);
    expect(svg.getAttribute('class')).toContain('icon');
    expect(svg.firstElementChild?.namespaceURI).toBe('http://www.w3.org/2000/svg');
  });

  test('an unknown name gives an empty image of the same size', () => {
    const svg = render(Icon, { name: 'toString' as IconName }).querySelector('svg')!;
    expect([svg.getAttribute('width'), svg.children.length]).toEqual(['16', 0]);
  });
});

describe('TagChips', () => {
  test('shows known tags sorted by name in locale order, with safe colours only', () => {
    mailStore.tags = [tag(1, 'beta', '#3366cc'), tag(2, 'Alpha', 'url(https://tracker.example/t.png)'), tag(3, 'Gamma')];
    const target = render(TagChips, { ids: [1, 2, 9], size: 'md' });
    const chips = [...target.querySelectorAll('.chip')];
    expect(chips.map((chip) => chip.textContent)).toEqual(['Alpha', 'beta']);
    expect(chips.every((chip) => chip.classList.contains('md'))).toBe(true);
    expect((chips[0] as HTMLElement).style.getPropertyValue('--c')).toBe('var(--ink-3)');
    expect((chips[1] as HTMLElement).style.getPropertyValue('--c')).toBe('#3366cc');
  });

  test('follows the tag list: a deleted tag disappears, a renamed one changes', () => {
    mailStore.tags = [tag(1, 'Rot'), tag(2, 'Blau')];
    const target = render(TagChips, { ids: [1, 2] });
    mailStore.tags = [tag(2, 'Hellblau')];
    flushSync();
    expect([...target.querySelectorAll('.chip')].map((chip) => chip.textContent)).toEqual(['Hellblau']);
  });
});
