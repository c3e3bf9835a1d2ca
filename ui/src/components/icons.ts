/*! Icon drawings from Lucide (https://lucide.dev), ISC License:
 * Copyright (c) 2026 Lucide Icons and Contributors. Permission to use, copy, modify, and/or
 * distribute this software for any purpose with or without fee is hereby granted, provided that the
 * above copyright notice and this permission notice appear in all copies. THE SOFTWARE IS PROVIDED
 * "AS IS" AND THE AUTHOR DISCLAIMS ALL WARRANTIES WITH REGARD TO THIS SOFTWARE INCLUDING ALL
 * IMPLIED WARRANTIES OF MERCHANTABILITY AND FITNESS. IN NO EVENT SHALL THE AUTHOR BE LIABLE FOR ANY
 * SPECIAL, DIRECT, INDIRECT, OR CONSEQUENTIAL DAMAGES OR ANY DAMAGES WHATSOEVER RESULTING FROM LOSS
 * OF USE, DATA OR PROFITS, WHETHER IN AN ACTION OF CONTRACT, NEGLIGENCE OR OTHER TORTIOUS ACTION,
 * ARISING OUT OF OR IN CONNECTION WITH THE USE OR PERFORMANCE OF THIS SOFTWARE.
 * Drawings derived from Feather, MIT License: Copyright (c) 2013-present Cole Bemis. Permission is
 * hereby granted, free of charge, to any person obtaining a copy of this software and associated
 * documentation files (the "Software"), to deal in the Software without restriction, including
 * without limitation the rights to use, copy, modify, merge, publish, distribute, sublicense,
 * and/or sell copies of the Software, and to permit persons to whom the Software is furnished to do
 * so, subject to the following conditions: The above copyright notice and this permission notice
 * shall be included in all copies or substantial portions of the Software. THE SOFTWARE IS PROVIDED
 * "AS IS", WITHOUT WARRANTY OF ANY KIND, EXPRESS OR IMPLIED, INCLUDING BUT NOT LIMITED TO THE
 * WARRANTIES OF MERCHANTABILITY, FITNESS FOR A PARTICULAR PURPOSE AND NONINFRINGEMENT. IN NO EVENT
 * SHALL THE AUTHORS OR COPYRIGHT HOLDERS BE LIABLE FOR ANY CLAIM, DAMAGES OR OTHER LIABILITY,
 * WHETHER IN AN ACTION OF CONTRACT, TORT OR OTHERWISE, ARISING FROM, OUT OF OR IN CONNECTION WITH
 * THE SOFTWARE OR THE USE OR OTHER DEALINGS IN THE SOFTWARE.
 */
// The front end's one line-icon set, on a 24-unit grid, drawn with paths, circles, rectangles,
// lines and polylines (what Icon renders). An element whose attributes carry
// `fill: 'currentColor'` is drawn filled.
import {
  Archive,
  Ban,
  Bell,
  Bold,
  Building,
  Cake,
  Calendar,
  Check,
  ChevronDown,
  ChevronLeft,
  ChevronRight,
  Clock,
  Download,
  Ellipsis,
  File,
  Flag,
  Folder,
  Forward,
  Inbox,
  Italic,
  Layers,
  Link,
  List,
  Mail,
  MapPin,
  Minus,
  Moon,
  Paperclip,
  Pen,
  Phone,
  Plus,
  RefreshCw,
  Repeat,
  Reply,
  ReplyAll,
  Search,
  Send,
  Square,
  StickyNote,
  Sun,
  Tag,
  Trash,
  TriangleAlert,
  User,
  Users,
  Video,
  X,
  type IconNode,
} from 'lucide';

const filled = { fill: 'currentColor', stroke: 'none' };

export const icons = {
  inbox: Inbox,
  layers: Layers,
  flag: Flag,
  send: Send,
  file: File,
  archive: Archive,
  trash: Trash,
  alert: TriangleAlert,
  folder: Folder,
  search: Search,
  pen: Pen,
  reply: Reply,
  replyAll: ReplyAll,
  forward: Forward,
  more: Ellipsis,
  clip: Paperclip,
  refresh: RefreshCw,
  chev: ChevronDown,
  sun: Sun,
  moon: Moon,
  contrast: [
    ['circle', { cx: '12', cy: '12', r: '10' }],
    ['path', { d: 'M12 18a6 6 0 0 0 0-12z', ...filled }],
  ],
  min: Minus,
  max: Square,
  x: X,
  plus: Plus,
  mail: Mail,
  dot: [['circle', { cx: '12', cy: '12', r: '4', ...filled }]],
  junk: Ban,
  download: Download,
  bold: Bold,
  italic: Italic,
  list: List,
  link: Link,
  calendar: Calendar,
  users: Users,
  user: User,
  clock: Clock,
  pin: MapPin,
  video: Video,
  repeat: Repeat,
  bell: Bell,
  check: Check,
  tag: Tag,
  phone: Phone,
  building: Building,
  cake: Cake,
  note: StickyNote,
  left: ChevronLeft,
  right: ChevronRight,
} satisfies Record<string, IconNode>;

export type IconName = keyof typeof icons;

// The attributes each kind of element is drawn with; other kinds and attributes are left out.
const drawnAttributes: Record<string, string[]> = {
  path: ['d', 'fill', 'stroke'],
  circle: ['cx', 'cy', 'r', 'fill', 'stroke'],
  rect: ['x', 'y', 'width', 'height', 'rx', 'ry'],
  line: ['x1', 'y1', 'x2', 'y2'],
  polyline: ['points'],
};
const drawings = new Map<string, DocumentFragment>();

// The drawing's elements, ready to go into an icon's SVG element; none for an unknown name. Each
// drawing is built once and copied for every icon that shows it: the sidebar alone shows hundreds.
export function iconDrawing(name: string): DocumentFragment {
  let drawing = drawings.get(name);
  if (!drawing) {
    drawing = document.createDocumentFragment();
    const node: IconNode = Object.hasOwn(icons, name) ? icons[name as IconName] : [];
    for (const [tag, attributes] of node) {
      const names = drawnAttributes[tag];
      if (!names) continue;
      const element = document.createElementNS('http://www.w3.org/2000/svg', tag);
      for (const attribute of names) {
        const value = (attributes as Record<string, unknown>)[attribute];
        if (value !== undefined && value !== null) element.setAttribute(attribute, String(value));
      }
      drawing.append(element);
    }
    drawings.set(name, drawing);
  }
  return drawing.cloneNode(true) as DocumentFragment;
}
