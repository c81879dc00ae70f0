import { addFile, addLink, createKind, createNote, kindNamed, kindsOf } from './knowledge.js';

// Kind templates the service offers, and the demo project's notes.

const storyKinds = [
  {
    name: 'character',
    label: 'Character',
    description: 'A person of the story.',
    icon: 'user',
    fields: [
      { key: 'born', label: 'Born', type: 'year' },
      { key: 'role', label: 'Role', type: 'choice', options: ['Lead', 'Support', 'Minor'] },
    ],
  },
  {
    name: 'scene',
    label: 'Scene',
    description: 'One scene of the story: where, when and who.',
    icon: 'film',
    fields: [
      { key: 'year', label: 'Year', type: 'year' },
      { key: 'mood', label: 'Mood', type: 'choice', options: ['Calm', 'Tense', 'Joyful'] },
      { key: 'place', label: 'Place', type: 'text' },
      { key: 'characters', label: 'Characters', type: 'link', to: 'character', many: true },
      { key: 'picture', label: 'Picture', type: 'media', accept: 'image' },
    ],
  },
];

const startupKinds = [
  {
    name: 'competitor',
    label: 'Competitor',
    description: 'Another company in the market.',
    icon: 'swords',
    fields: [
      { key: 'founded', label: 'Founded', type: 'date' },
      { key: 'funding', label: 'Funding', type: 'number' },
      { key: 'website', label: 'Website', type: 'text' },
      { key: 'stage', label: 'Stage', type: 'choice', options: ['Seed', 'Growth', 'Mature'] },
    ],
  },
];

const softwareKinds = [
  {
    name: 'component',
    label: 'Component',
    description: 'A part of the software.',
    icon: 'puzzle',
    fields: [
      { key: 'owner', label: 'Owner', type: 'text' },
      { key: 'status', label: 'Status', type: 'choice', options: ['Planned', 'Built', 'Retired'] },
      { key: 'depends_on', label: 'Depends on', type: 'link', to: 'component', many: true },
      { key: 'diagram', label: 'Diagram', type: 'media' },
    ],
  },
  {
    name: 'decision',
    label: 'Decision',
    description: 'A choice made, with its reasons.',
    icon: 'flag',
    fields: [
      { key: 'decided', label: 'Decided', type: 'date' },
      { key: 'outcome', label: 'Outcome', type: 'choice', options: ['Accepted', 'Rejected', 'Open'] },
    ],
  },
];

export const kindTemplates = [
  { name: 'story', label: 'Story', description: 'Scenes and characters of a story.', kinds: storyKinds },
  { name: 'startup', label: 'Startup', description: 'Competitors of a young company.', kinds: startupKinds },
  { name: 'software', label: 'Software', description: 'Components and decisions of a program.', kinds: softwareKinds },
];

export const publicTemplate = ({ name, label, description }) => ({ name, label, description });

// Adds the template's kinds the project does not have yet; answers the names added.
export function applyTemplate(knowledge, projectId, template) {
  const added = [];
  for (const kind of template.kinds) {
    if (kindNamed(knowledge, projectId, kind.name)) continue;
    createKind(knowledge, projectId, structuredClone(kind));
    added.push(kind.name);
  }
  return added;
}

// A 4 × 3 picture of two colours.
const demoPicture = Buffer.from(
  'iVBORw0KGgoAAAANSUhEUgAAAAQAAAADCAIAAAA7ljmRAAAAFUlEQVR4nGPQyNsCRwwonDsnpsERAELyEzmHkz8mAAAAAElFTkSuQmCC',
  'base64',
);

// A kind that declares its own views: a board by status in the left bar, and its threads as a
// tree in the left drawer.
const storylineKind = {
  name: 'storyline',
  label: 'Storyline',
  description: 'A thread of the plot, under the storyline it belongs to.',
  icon: 'git-branch',
  place: 'bar',
  fields: [
    { key: 'status', label: 'Status', type: 'choice', options: ['Idea', 'Drafted', 'Written', 'Cut'] },
    { key: 'parent', label: 'Part of', type: 'link', to: 'storyline' },
  ],
  views: [
    { id: 'board', name: 'Progress', mode: 'board', groupField: 'status', bar: { icon: 'columns-3', order: 1 } },
    { id: 'outline', name: 'Outline', mode: 'master', layout: 'drawer', treeField: 'parent', bar: { order: 2 } },
    { id: 'table', name: 'Table', mode: 'table', inSwitch: false },
  ],
  defaultView: 'board',
};

function seedStorylines(note) {
  const main = note({ id: 'note-demo-storyline-main', title: 'Ada finds the harbour', kind: 'storyline', fields: { status: 'Written' } });
  note({ id: 'note-demo-storyline-ferry', title: 'The late ferry', kind: 'storyline', fields: { status: 'Drafted', parent: main.id } });
  note({ id: 'note-demo-storyline-storm', title: 'The storm', kind: 'storyline', fields: { status: 'Idea', parent: main.id } });
  note({ id: 'note-demo-storyline-letters', title: 'Letters from home', kind: 'storyline', fields: { status: 'Idea' } });
}

export function seedDemoKnowledge(knowledge, projectId, now) {
  kindsOf(knowledge, projectId);
  applyTemplate(knowledge, projectId, kindTemplates[0]);
  createKind(knowledge, projectId, structuredClone(storylineKind));
  const note = (input) => createNote(knowledge, { projectId, createdAt: now, ...input }, now);
  seedStorylines(note);
  const theme = note({ id: 'note-demo-theme', title: 'The harbour town', kind: 'theme', content: 'Everything that happens by the sea.' });
  const ada = note({ id: 'note-demo-ada', title: 'Ada', kind: 'character', fields: { born: 1815, role: 'Lead' } });
  const scene = note({
    id: 'note-demo-scene',
    title: 'Arrival at the harbour',
    kind: 'scene',
    content: `Ada steps off the ferry. See [[note:${ada.id}|Ada]].`,
    fields: { year: 1840, mood: 'Calm', place: 'Harbour', characters: [ada.id], picture: 'harbour.png' },
    sources: [{ url: 'https://example.org/harbours', title: 'Harbours of the north', readAt: now }],
  });
  addFile(knowledge, scene, { fileName: 'harbour.png', contentType: 'image/png', bytes: demoPicture });
  note({ id: 'note-demo-idea', title: 'A storm on the second day', kind: 'idea', status: 'unconfirmed', source: 'agent-imported' });
  note({ id: 'note-demo-check', title: 'Ferry timetables of 1840', kind: 'note', status: 'to_check', content: 'Check the timetable again.' });
  note({ id: 'note-demo-archived', title: 'An old opening', kind: 'note', isActive: false });
  addLink(knowledge, { projectId, source: { type: 'note', id: scene.id }, target: { type: 'note', id: theme.id }, linkType: 'part_of' });
  addLink(knowledge, { projectId, source: { type: 'note', id: scene.id }, target: { type: 'note', id: 'note-demo-idea' }, linkType: 'supports' });
}
