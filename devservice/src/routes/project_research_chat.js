import { existsSync } from 'node:fs';
import { arrayField, enumField, objectBody, objectField, stringField } from '../http/validate.js';
import { inspectFolder } from '../store/folder_inspection.js';
import { folderInside, workspaceRoot } from '../store/workspace_folders.js';

const maxMessages = 200;

/** Whether a research chat asks for advice on a project's form rather than starting a thread. */
export const isProjectFormChat = (body) => Array.isArray(body?.messages) && body?.target?.kind === 'project';

function folderFacts(workspaceDir, directory) {
  if (!directory) return null;
  try {
    const folder = folderInside(workspaceRoot(workspaceDir), directory);
    return existsSync(folder) ? inspectFolder(folder, directory) : null;
  } catch {
    return null;
  }
}

const texts = (value) => (Array.isArray(value) ? value.filter((item) => typeof item === 'string' && item.trim()) : []);

// Advice on a project being set up: a short answer and suggested values, from what the form holds
// and what the project's folder shows.
export function projectFormAdvice(body, { workspaceDir }) {
  const input = objectBody(body);
  const messages = arrayField(input, 'messages', { required: true, maxItems: maxMessages });
  messages.forEach((message) => {
    objectBody(message);
    enumField(message, 'role', ['user', 'assistant'], { required: true });
  });
  const question = stringField(input, 'question', { allowEmpty: true, maxLength: 10_000 }) ?? '';
  const current = objectField(input, 'currentProject') ?? {};
  const name = typeof current.name === 'string' && current.name.trim() ? current.name.trim() : 'this project';
  const facts = folderFacts(workspaceDir, stringField(input, 'directory', { allowEmpty: true, maxLength: 4096 }));
  const description = String(current.description || facts?.description || '').trim();
  const technologies = [...new Set([...texts(current.technologies), ...(facts?.technologies ?? [])])];
  const suggestions = {
    purpose: description ? description.split(/(?<=[.!?])\s/u)[0] : `Give ${name} a clear goal its agents can work towards.`,
    capabilities: texts(current.capabilities).length > 0 ? [] : ['read', 'modify'],
    technologies: technologies.length > 0 ? technologies : ['Markdown'],
    domains: texts(current.domains).length > 0 ? [] : ['documentation'],
  };
  const message = question
    ? `Here is what I suggest for ${name}, from what the form and its folder show.`
    : `Tell me more about ${name}, and I will suggest its purpose, domains, capabilities and technologies.`;
  return { message, suggestions };
}
