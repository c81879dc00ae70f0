import { serviceTransport } from '../../../shell/http'
import { saveFile, type SaveFileResult } from '../save-file'
import { bearerHeaders, requestAddress, servicePath } from '../service-address'
import { reportFileName } from './task-run'

// A run report goes straight to the service with the session (files do not pass the client), and
// is handed to the save routine under the name the service gives, or one made from the ids.

export const reportFailure = 'Unable to download the task execution report.'

export interface RunReportRequest {
  endpoint: string
  token: string | null | undefined
  basePath: string
  runId: string
  format: 'md' | 'html'
  todoId?: string | null
}

export async function saveRunReport({ endpoint, token, basePath, runId, format, todoId }: RunReportRequest): Promise<SaveFileResult> {
  const path = `${basePath}${todoId ? servicePath`/todos/${todoId}/report` : '/report'}?format=${format}`
  const response = await serviceTransport()(requestAddress(endpoint, path), { headers: bearerHeaders(token) })
  if (!response.ok) throw new Error(reportFailure)
  const name = reportFileName(response.headers.get('content-disposition'), format, runId, todoId)
  return saveFile(new Uint8Array(await response.arrayBuffer()), name)
}
